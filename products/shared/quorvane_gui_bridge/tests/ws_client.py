#!/usr/bin/env python3
"""A WebSocket client (the websockets package) driven by JSON lines on standard input; each
command is answered with one JSON line on standard output. Tests in another language use it
as a browser that nobody on this project wrote.

Commands: {"op": "connect", "url": U}, {"op": "send", "texts": [...]},
{"op": "send_fragments", "parts": [...]}, {"op": "send_binary", "hex": H},
{"op": "ping"}, {"op": "recv", "count": N}, {"op": "close"}, {"op": "wait_closed"}.
"""
import asyncio
import json
import sys

import websockets


def closed(error):
    frame = error.rcvd
    return {"closed": frame.code if frame else 1006, "reason": frame.reason if frame else ""}


async def run(ws, command):
    op = command["op"]
    if op == "connect":
        ws[0] = await websockets.connect(
            command["url"], max_size=None, ping_interval=None, compression=None,
            open_timeout=None)
        return {"connected": True}
    socket = ws[0]
    if op == "send":
        for text in command["texts"]:
            await socket.send(text)
        return {"sent": len(command["texts"])}
    if op == "send_fragments":
        await socket.send(iter(command["parts"]))
        return {"sent": 1}
    if op == "send_binary":
        await socket.send(bytes.fromhex(command["hex"]))
        return {"sent": 1}
    if op == "ping":
        await (await socket.ping())
        return {"pong": True}
    if op == "recv":
        return {"messages": [await socket.recv() for _ in range(command.get("count", 1))]}
    if op == "close":
        await socket.close()
        return {"closed": socket.close_code}
    if op == "wait_closed":
        await socket.wait_closed()
        return {"closed": socket.close_code, "reason": socket.close_reason}
    return {"error": "unknown op " + op}


async def main():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader(limit=64 << 20)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    ws = [None]
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            answer = await run(ws, json.loads(line))
        except websockets.exceptions.InvalidStatusCode as error:
            answer = {"status": error.status_code}
        except websockets.exceptions.ConnectionClosed as error:
            answer = closed(error)
        except Exception as error:  # the test prints whatever went wrong
            answer = {"exception": type(error).__name__, "text": str(error)}
        sys.stdout.write(json.dumps(answer, separators=(",", ":")) + "\n")
        sys.stdout.flush()


asyncio.run(main())
