"""Closing and quitting beside slow device jobs, and two host processes at once, with the real
bundle under a virtual display: the host's own thread never waits for a job. The editor is
destroyed while its support file waits on a slow system tool (first on PATH, stopped only by
the plug-in; one that keeps its output open and one that closes it), and while three preset
saves wait for a lock that this script holds: the host answers at once, before the tool ends
and while the lock is held, and it quits before the lock is let go, with every save stored or
failed and none half-written, and nothing of the tool's process group left running. A tool
that closes its output and runs on does not hold up the support file past its deadline, and
nothing of its group outlives the host process when that is killed. A host that quits while
the support file waits for the journal's second crash starts no further tool and leaves no job
running at unload. A second process started
beside the first leaves the first's log file alone, and the first's support file carries the
first's log. A browser that streamed empty continuation frames and closed leaves its place to
the next one at once, also where netlink sockets are refused (then within the few ticks it takes
to read the socket to its end). Usage: closing_checks.py CLAP_TEST_HOST BUNDLE NETLINK_REFUSED_SHIM"""
import asyncio
import fcntl
import glob
import json
import os
import socket
import struct
import subprocess
import sys
import time
import zipfile

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_processes import alive, group_running  # noqa: E402
from editor_session import WAIT_S, Bridge, Checks, EditorSession  # noqa: E402

# What the stand-ins for coredumpctl first say: their process id and group, written whole.
SAY_STARTED = """read -r pid name state parent group rest < /proc/$$/stat
echo $$ $group > "{folder}/starting"
mv "{folder}/starting" "{folder}/started"
"""
SLOW_TOOL = """#!/bin/sh
# Stands for a coredumpctl that takes its time: says it started, then waits for a writer on a
# FIFO that never comes, and says it ended only if it ever gets there.
""" + SAY_STARTED + """read line < "{folder}/never"
touch "{folder}/ended"
"""
# Stands for a coredumpctl that closes its output at once and runs on long past its deadline
# (in a command of its own), and says it ended only if it ever gets there.
CLOSING_TOOL = """#!/bin/sh
exec 1>&-
""" + SAY_STARTED + """sleep 600
touch "{folder}/ended"
"""
QUICK_TOOL = "#!/bin/sh\nexit 0\n"
# Stands for a coredumpctl that keeps host crashes and takes its time over each: notes every
# call, answers the listing at once and the first crash after a second, and never answers about
# a later one.
JOURNAL_TOOL = """#!/bin/sh
echo "$*" >> "{folder}/calls"
case "$*" in
  *list*) cat "{folder}/listing.json"; exit 0 ;;
esac
if mkdir "{folder}/answered" 2>/dev/null; then
  sleep 1
  echo "PID: $4"
  exit 0
fi
read line < "{folder}/never"
"""
JOURNAL_HOSTS = ("reaper", "bitwig-studio", "ardour", "qtractor", "zrythm", "renoise")
LATEST = "Brimlet Pro Latest.log"
MOST_TURNED_AWAY = 20


def with_tool(text, reports=True):
    """A before_start that puts a coredumpctl of `text` first on the host's PATH (formatted
    with the folder it lies in), sends the default handler to `true` and, unless `reports`,
    points the crash-report search at an empty folder."""
    def prepare(session):
        tools = session.path("tools")
        os.makedirs(tools)
        tool = os.path.join(tools, "coredumpctl")
        with open(tool, "w") as f:
            f.write(text.format(folder=tools))
        os.chmod(tool, 0o755)
        os.mkfifo(os.path.join(tools, "never"))
        session.env["PATH"] = tools + os.pathsep + session.env.get("PATH", "")
        session.env["BROWSER"] = "true"
        if not reports:
            os.makedirs(session.path("reports"))
            session.env["BRIMLET_HOST_DIAGNOSTIC_REPORTS_DIR"] = session.path("reports")
    return prepare


def holds_open(pid, path):
    """Whether process `pid` has `path` open."""
    for fd in glob.glob(f"/proc/{pid}/fd/*"):
        try:
            if os.readlink(fd) == path:
                return True
        except OSError:
            pass
    return False


def answer_after_destroy(session):
    """Destroys the editor and, once the host has done so (the editor's runtime goes in the
    host's next turn), asks for a parameter's value: waits for the host's answer."""
    session.command("destroy")
    session.wait_for("the editor destroyed", lambda: "gui.destroy" in session.out_lines())
    session.command("value 0")
    return session.wait_for("the host's answer to value 0", lambda: any(
        line.startswith("param 0 ") for line in session.out_lines()))


def started_tool(session):
    """The stand-in's process id and group, once it has started."""
    started = os.path.join(session.path("tools"), "started")
    session.wait_for("the slow tool", lambda: os.path.exists(started))
    with open(started) as f:
        pid, group = f.read().split()
    os.remove(started)
    return int(pid), int(group)


def group_left(group):
    """What of process group `group` still runs once its processes had a moment to end (a
    killed process takes one)."""
    deadline = time.monotonic() + 5
    while group_running(group) and time.monotonic() < deadline:
        time.sleep(0.05)
    return group_running(group)


async def slow_support_file(host, bundle, checks, sessions):
    for label, tool_text in (("support file", SLOW_TOOL),
                             ("support file, tool without output", CLOSING_TOOL)):
        session = EditorSession(host, bundle, audio=False, before_start=with_tool(tool_text))
        sessions.append(session)
        ended = os.path.join(session.path("tools"), "ended")
        try:
            bridge = await Bridge.connect(session.bridge_url())
            await bridge.send_device({"type": "brimlet.generate_support_file"})
            tool, group = started_tool(session)

            answer_after_destroy(session)
            checks.equal(f"{label}: the tool still ran when the host answered",
                         (alive(tool), os.path.exists(ended)), (True, False))
        finally:
            _, _, status = session.finish()
        checks.equal(f"{label}: host exit status", status, 0)
        # Stopped as the plug-in was unloaded, not waited for to its end, with its group.
        checks.equal(f"{label}: the tool after quit", (alive(tool), os.path.exists(ended)),
                     (False, False))
        checks.equal(f"{label}: its group after quit", group_left(group), [])


async def support_tool_past_its_deadline(host, bundle, checks, sessions):
    session = EditorSession(host, bundle, audio=False, before_start=with_tool(CLOSING_TOOL))
    sessions.append(session)
    try:
        bridge = await Bridge.connect(session.bridge_url())
        try:
            reply = json.loads(await bridge.device({"type": "brimlet.generate_support_file"}))
        except asyncio.TimeoutError:
            checks.failures.append(f"deadline: no support file within {WAIT_S} s")
            return
        checks.true("deadline: the support file", "result" in reply, str(reply))
        _, group = started_tool(session)
        archive = session.path("cache", "Quorvane", "Brimlet Pro", "Support",
                               "Brimlet Pro Support.zip")
        with zipfile.ZipFile(archive) as z:
            manifest = z.read("manifest.txt").decode()
        checks.true("deadline: the manifest names the tool and why",
                    "error=coredumpctl: no answer within 5000 ms" in manifest, manifest)
        checks.equal("deadline: the tool's group once answered", group_left(group), [])

        # Asked again, and the host process killed while the tool runs.
        await bridge.send_device({"type": "brimlet.generate_support_file"})
        _, group = started_tool(session)
        session.host.kill()
        session.host.wait()
        checks.equal("deadline: the tool's group after the host was killed", group_left(group),
                     [])
    finally:
        session.finish()


async def journal_crashes_at_unload(host, bundle, checks, sessions):
    """The host quits while the support file waits for the journal's second crash of six: the
    stop at unload ends the job's loop there, so no further program starts, the unload ends
    within its bound with no job left running, and the support file names one stopped call."""
    session = EditorSession(host, bundle, audio=False, before_start=with_tool(JOURNAL_TOOL))
    sessions.append(session)
    tools = session.path("tools")
    with open(os.path.join(tools, "listing.json"), "w") as f:
        json.dump([{"time": 1714557600000000 + i, "pid": 100 + i, "exe": f"/usr/bin/{name}"}
                   for i, name in enumerate(JOURNAL_HOSTS)], f)

    def infos():
        try:
            with open(os.path.join(tools, "calls")) as f:
                return [line for line in f.read().splitlines() if " info " in line]
        except FileNotFoundError:
            return []
    try:
        bridge = await Bridge.connect(session.bridge_url())
        await bridge.send_device({"type": "brimlet.generate_support_file"})
        session.wait_for("the second crash asked about", lambda: len(infos()) >= 2)
        quit_at = time.monotonic()
    finally:
        _, _, status = session.finish()
    print(f"journal: the host ended {time.monotonic() - quit_at:.2f} s after quit")
    checks.equal("journal: host exit status", status, 0)
    checks.equal("journal: crashes asked about", len(infos()), 2)
    checks.equal("journal: jobs still running at unload",
                 [line for line in session.log_text().splitlines()
                  if "jobs of the plug-in still running" in line], [])
    archive = session.path("cache", "Quorvane", "Brimlet Pro", "Support",
                           "Brimlet Pro Support.zip")
    manifest = ""
    if os.path.exists(archive):
        with zipfile.ZipFile(archive) as z:
            manifest = z.read("manifest.txt").decode()
    checks.equal("journal: stopped calls in the support file",
                 manifest.count("error=coredumpctl: stopped before it answered"), 1)


async def saves_behind_a_lock(host, bundle, checks, sessions):
    session = EditorSession(host, bundle, audio=False)
    sessions.append(session)
    folder = os.path.dirname(session.presets_file)
    os.makedirs(folder, exist_ok=True)
    lock_path = os.path.join(folder, ".user_presets.json.lock")
    lock = os.open(lock_path, os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)  # another process's edit, for as long as this test wants
    try:
        try:
            bridge = await Bridge.connect(session.bridge_url())
            for i in range(3):
                await bridge.send_device({"type": "brimlet.save_user_preset",
                                          "name": f"behind the lock {i}"})
            session.wait_for("a save waiting for the lock",
                             lambda: holds_open(session.host.pid, lock_path))

            answer_after_destroy(session)
            # Each save opens the lock file in turn: one that failed may leave a moment's gap.
            try:
                session.wait_for("a save still waiting for the lock",
                                 lambda: holds_open(session.host.pid, lock_path), seconds=3)
            except AssertionError:
                checks.failures.append("saves: no save waited for the lock any more when the "
                                       "host answered")
            session.command("quit")
            try:
                session.host.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                checks.failures.append("saves: the host did not end while the lock was held")
        finally:
            _, _, status = session.finish()
    finally:
        os.close(lock)
    checks.equal("saves: host exit status", status, 0)
    # None could be stored while the lock was held, and nothing is half-written.
    stored = []
    if os.path.exists(session.presets_file):
        with open(session.presets_file) as f:
            stored = [p["name"] for p in json.load(f)["presets"]]
    checks.equal("saves: stored while the lock was held", stored, [])
    checks.equal("saves: files left in the folder",
                 sorted(n for n in os.listdir(folder) if n != ".user_presets.json.lock"), [])


async def two_processes_log(host, bundle, checks, sessions):
    first = EditorSession(host, bundle, audio=False,
                          before_start=with_tool(QUICK_TOOL, reports=False))
    sessions.append(first)
    logs = first.path("log")

    def share_logs(session):
        with_tool(QUICK_TOOL, reports=False)(session)
        session.env["ZORV_LOG_DIR"] = logs
    second = None
    try:
        a = await Bridge.connect(first.bridge_url())
        latest = os.path.join(logs, LATEST)
        first_file = os.stat(latest).st_ino
        # Started once the first writes its log.
        second = EditorSession(host, bundle, audio=False, before_start=share_logs)
        sessions.append(second)
        b = await Bridge.connect(second.bridge_url())
        await b.call("write_to_log", {"entry": {"message": "from the second", "level": "warn"}})
        await a.call("write_to_log", {"entry": {"message": "from the first", "level": "warn"}})
        reply = json.loads(await a.device({"type": "brimlet.generate_support_file"}))
        checks.true("log: the first's support file", "result" in reply, str(reply))
        archive = first.path("cache", "Quorvane", "Brimlet Pro", "Support",
                             "Brimlet Pro Support.zip")
        with zipfile.ZipFile(archive) as z:
            carried = z.read("logs/" + LATEST).decode(errors="replace")
        with open(latest, errors="replace") as f:
            text = f.read()
        checks.equal("log: the first's file keeps its name", os.stat(latest).st_ino, first_file)
        checks.equal("log: the first's file has the first's lines only",
                     ("from the first" in text, "from the second" in text), (True, False))
        checks.equal("log: the first's support file carries the first's log",
                     ("from the first" in carried, "from the second" in carried), (True, False))
        own = [n for n in os.listdir(logs)
               if n.endswith(f" process {second.host.pid}.log")]
        checks.equal("log: the second writes a file of its own", len(own), 1)
        if own:
            with open(os.path.join(logs, own[0]), errors="replace") as f:
                checks.true("log: the second's lines are in its file", "from the second" in f.read())
        await a.socket.close()
        await b.socket.close()
    finally:
        for session in (second, first):
            if session is not None:
                _, _, status = session.finish()
                checks.equal("log: host exit status", status, 0)


def frame(opcode, payload=b"", fin=True):
    """A masked client frame (all-zero mask, so the payload goes as it is)."""
    head = bytes([(0x80 if fin else 0) | opcode])
    if len(payload) < 126:
        head += bytes([0x80 | len(payload)])
    else:
        head += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    return head + b"\0\0\0\0" + payload


async def closed_streamer(host, bundle, checks, sessions, netlink_refused=None):
    """A browser that streamed empty continuation frames for 3 s, until its bytes waited in
    both sockets' buffers, then closed. With the kernel's socket diagnostics its end is seen at
    once: the next browser is answered at its first try. Where netlink sockets are refused (the
    shim `netlink_refused` preloaded into the host), the bridge reads the socket to its end
    instead: the connection ends as closed by the browser (not dropped at the message limit),
    the next browser is answered once it did, and one line says how the end is found."""
    label = "streamer without netlink" if netlink_refused else "streamer"
    env = None
    if netlink_refused:
        # The bridge's debug lines say how a connection ended.
        env = {"LD_PRELOAD": netlink_refused, "ZORV_LOG": "info,quorvane_gui_bridge::browser=debug"}
    session = EditorSession(host, bundle, audio=False, extra_env=env)
    sessions.append(session)
    try:
        url = session.bridge_url()
        port = int(url.split(":")[2].split("/")[0])
        query = url.split("?", 1)[1]
        streamer = socket.create_connection(("127.0.0.1", port), WAIT_S)
        streamer.sendall((f"GET /?{query} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += streamer.recv(4096)
        checks.true(f"{label}: accepted", head.startswith(b"HTTP/1.1 101"), repr(head[:40]))
        # Empty continuation frames after an unfinished message, for 3 s, then the socket ends.
        streamer.sendall(frame(0x01, b"{", fin=False))
        burst = frame(0x00, fin=False) * 4096
        streamer.setblocking(False)
        end = time.monotonic() + 3
        unsent = b""
        while time.monotonic() < end:
            try:
                # What the socket did not take goes first: frames stay whole.
                unsent = (unsent or burst)[streamer.send(unsent or burst):]
            except BlockingIOError:
                await asyncio.sleep(0.001)
            except ConnectionError:
                break  # dropped by the bridge for sending too far ahead of its reads
        streamer.close()
        closed_at = time.monotonic()

        turned_away = 0
        while True:
            browser = await asyncio.wait_for(
                websockets.connect(url, max_size=None, ping_interval=None, compression=None),
                WAIT_S)
            try:
                await browser.send(json.dumps({"id": 1, "command": "get_plugin_info"}))
                answer = json.loads(await asyncio.wait_for(browser.recv(), WAIT_S))
                break
            except websockets.exceptions.ConnectionClosed:
                # Told 4001 while the streamer still holds the place: only without netlink may
                # it take a while.
                turned_away += 1
                if not netlink_refused or time.monotonic() - closed_at > WAIT_S:
                    raise
        answered_after = time.monotonic() - closed_at
        await browser.close()
        checks.equal(f"{label}: next browser answered", sorted(answer), ["id", "result"])
        print(f"{label}: the next browser was answered {answered_after:.2f} s after the streamer "
              f"closed, turned away {turned_away} times before")
        # Each time it was turned away took a tick of the bridge; reading the few MiB the
        # sockets held takes a few ticks, parsing them frame by frame hundreds.
        checks.true(f"{label}: turned away at most {MOST_TURNED_AWAY} times",
                    turned_away <= MOST_TURNED_AWAY, str(turned_away))
    except websockets.exceptions.ConnectionClosed as closed:
        checks.failures.append(f"{label}: next browser turned away: {closed}")
    finally:
        _, _, status = session.finish()
    checks.equal(f"{label}: host exit status", status, 0)
    if netlink_refused:
        log = session.log_text()
        # Its end found ahead of the fragments, or the streamer dropped while it still sent for
        # sending too far ahead of them; never the message limit reached a tick at a time.
        ends = [line.split("] ", 1)[-1] for line in log.splitlines()
                if "GUI browser connection closed" in line or "GUI browser connection dropped" in line]
        checks.true(f"{label}: how the streamer's connection ended", ends[:1] in (
            ["GUI browser connection closed: the browser's socket has ended"],
            ["GUI browser connection dropped: the peer sent more than 8388608 bytes ahead of the "
             "frames read"]), str(ends[:1]))
        checks.equal(f"{label}: lines saying how an end is found", log.count(
            "GUI browser bridge: the kernel cannot tell whether a browser's socket has ended"), 1)


async def closed_streamer_without_netlink(host, bundle, checks, sessions, shim):
    await closed_streamer(host, bundle, checks, sessions, netlink_refused=shim)


def main():
    host, bundle, netlink_refused = sys.argv[1], sys.argv[2], sys.argv[3]
    checks = Checks()
    sessions = []

    async def run():
        for check in (slow_support_file, support_tool_past_its_deadline,
                      journal_crashes_at_unload, saves_behind_a_lock,
                      two_processes_log, closed_streamer, closed_streamer_without_netlink):
            try:
                if check is closed_streamer_without_netlink:
                    await check(host, bundle, checks, sessions, netlink_refused)
                else:
                    await check(host, bundle, checks, sessions)
            except Exception as error:  # the report below names it with everything else
                checks.failures.append(f"{check.__name__} stopped: {type(error).__name__}: {error}")
    asyncio.run(run())
    return checks.report(sessions, "all closing checks passed")


if __name__ == "__main__":
    sys.exit(main())
