"""The real bundle's editor with audio running, as a user drags its controls for ten seconds:
every gesture reaches the host with the blocks (begin, values, end, as clap-test-host prints
them), and the plug-in's log holds no warning more than once, so nothing on the audio path
complains block after block. Usage: editor_gestures_check.py CLAP_TEST_HOST BUNDLE"""
import asyncio
import collections
import json
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import WAIT_S, Bridge, EditorSession  # noqa: E402

DRAG_SECONDS = 10.0
# "[time LEVEL target] message" or "[time LEVEL target] [rt] seq=N message".
LOG_LINE = re.compile(r"^\[\S+ (\w+) (\S+)\] (?:\[rt\] seq=\d+ )?(.*)$")


def repeated_warnings(log):
    counts = collections.Counter()
    for line in log.splitlines():
        match = LOG_LINE.match(line)
        if match and match.group(1) == "WARN":
            counts[(match.group(2), match.group(3))] += 1
    return {key: n for key, n in counts.items() if n > 1}


async def drag(session):
    """Drags the first parameter up and down; the gestures it made, as (id, values sent)."""
    session.wait_for_log("DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 ")
    bridge = await Bridge.connect(session.bridge_url())
    listed = json.loads(await bridge.device({"type": "core.param.list"}))
    param_id = next(p["param_id"] for p in listed["result"]["result"]["params"]
                    if p["kind"] == "numeric")
    gestures = 0
    deadline = time.monotonic() + DRAG_SECONDS
    while time.monotonic() < deadline:
        await bridge.device({"type": "core.param_edit.begin", "param_id": param_id})
        for step in range(10):
            value = (step + 1) / 10 if gestures % 2 == 0 else 1 - step / 10
            await bridge.device({"type": "core.param_edit.value", "param_id": param_id,
                                 "normalized_value": value})
            await bridge.collect(0.02)
        await bridge.device({"type": "core.param_edit.end", "param_id": param_id})
        gestures += 1
    await bridge.socket.close()
    return param_id, gestures


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    session = EditorSession(host, bundle)
    failures = []
    param_id, gestures = None, 0
    try:
        param_id, gestures = asyncio.run(drag(session))
        # The last gesture's end travels with a block still to come.
        session.wait_for("the last gesture's end", lambda: open(session.path("host.out")).read()
                         .count(f"param gesture end {param_id}\n") >= gestures)
    except Exception as error:  # reported below with everything else
        failures.append(f"stopped: {type(error).__name__}: {error}")
    out, err, status = session.finish()
    if status != 0:
        failures.append(f"host exit status {status}")
    lines = out.splitlines()
    begins = lines.count(f"param gesture begin {param_id}")
    ends = lines.count(f"param gesture end {param_id}")
    values = sum(1 for line in lines if line.startswith(f"param value {param_id} "))
    if gestures == 0 or begins != gestures or ends != gestures or values < gestures:
        failures.append(f"{gestures} gestures made; the host received {begins} begins, "
                        f"{values} values, {ends} ends")
    for (target, message), count in repeated_warnings(session.log_text()).items():
        failures.append(f"warning logged {count} times: {target}: {message}")
    if failures:
        print("\n".join(failures))
        print("--- host output (end)\n" + out[-4000:] + "--- host errors\n" + err[-4000:])
        print("--- scratch folder kept: " + session.scratch)
        return 1
    shutil.rmtree(session.scratch, ignore_errors=True)
    print(f"{gestures} gestures arrived; no warning repeated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
