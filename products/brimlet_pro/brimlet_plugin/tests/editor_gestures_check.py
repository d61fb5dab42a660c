"""The real bundle's editor with audio running, as a user drags its controls: every gesture
reaches the host with the blocks (begin, values, end, as clap-test-host prints them), also one
the host cuts short by destroying the editor while the mouse button is still down on a knob, and
the plug-in's log holds no warning more than once, so nothing on the audio path complains block
after block. Usage: editor_gestures_check.py CLAP_TEST_HOST BUNDLE"""
import asyncio
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import WAIT_S, Bridge, EditorSession  # noqa: E402

DRAG_SECONDS = 10.0
# "[time LEVEL target] message" or "[time LEVEL target] [rt] seq=N message".
LOG_LINE = re.compile(r"^\[\S+ (\w+) (\S+)\] (?:\[rt\] seq=\d+ )?(.*)$")
GESTURE_LINE = re.compile(r"^param gesture (begin|end) (\d+)$")
PAGE_RENDERED = "DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 "
# The inner disc of every knob on the page (#262a31); buttons share the colour, not the shape.
KNOB_FILL = bytes((0x26, 0x2A, 0x31))
KNOB_DRAG_PX = 30


def repeated_warnings(log):
    counts = collections.Counter()
    for line in log.splitlines():
        match = LOG_LINE.match(line)
        if match and match.group(1) == "WARN":
            counts[(match.group(2), match.group(3))] += 1
    return {key: n for key, n in counts.items() if n > 1}


def unended_gestures(lines):
    """Parameter ids whose gesture begins and ends the host received do not pair up."""
    balance = collections.Counter()
    for line in lines:
        match = GESTURE_LINE.match(line)
        if match:
            balance[match.group(2)] += 1 if match.group(1) == "begin" else -1
    return {param_id: n for param_id, n in balance.items() if n != 0}


def knobs_shown(session):
    """The knobs' centres once a screenshot shows them: the page's report that it rendered can
    come a frame before the window does."""
    return session.wait_for("the knobs on the screen",
                            lambda: knob_centres(*session.screenshot("knobs.png")))


def knob_centres(width, height, pixels):
    """The centres of the knobs in a screenshot, row by row: discs of the knob's fill."""
    def filled(x, y):
        i = (y * width + x) * 3
        return 0 <= x < width and 0 <= y < height and pixels[i:i + 3] == KNOB_FILL

    def run(x, y, dx, dy):
        n = 0
        while filled(x + dx * (n + 1), y + dy * (n + 1)):
            n += 1
        return n

    centres = []
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            if not filled(x, y):
                continue
            left, right = run(x, y, -1, 0), run(x, y, 1, 0)
            cx, across = x + (right - left) // 2, left + right + 1
            up, down = run(cx, y, 0, -1), run(cx, y, 0, 1)
            cy, tall = y + (down - up) // 2, up + down + 1
            if not (16 <= across <= 48 and abs(across - tall) <= 2):
                continue
            # A disc, not a rounded box: two thirds of its radius above the centre it is about 3/4
            # as wide.
            above = cy - across // 3
            chord = run(cx, above, -1, 0) + run(cx, above, 1, 0) + 1
            if not across * 0.6 < chord < across * 0.85:
                continue
            if not any(abs(cx - px) < 4 and abs(cy - py) < 4 for px, py in centres):
                centres.append((cx, cy))
    return centres


async def drag(session):
    """Drags the first parameter up and down; the gestures it made, as (id, values sent)."""
    session.wait_for_log(PAGE_RENDERED)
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


def run_check(host, bundle, drive, judge, host_args=()):
    """One editor session (the host given `host_args` too): `drive(session, seen)` acts and
    notes what it did in `seen`, then the host quits and `judge(session, lines, seen)` answers
    (failures, summary) from its output. Whether the check passed; a failure keeps the scratch
    folder."""
    session = EditorSession(host, bundle, host_args)
    seen = {}
    failures = []
    try:
        drive(session, seen)
    except Exception as error:  # reported below with everything else
        failures.append(f"stopped: {type(error).__name__}: {error}")
    out, err, status = session.finish()
    if status != 0:
        failures.append(f"host exit status {status}")
    judged, summary = judge(session, out.splitlines(), seen)
    failures += judged
    if failures:
        print("\n".join(failures))
        print("--- host output (end)\n" + out[-4000:] + "--- host errors\n" + err[-4000:])
        print("--- scratch folder kept: " + session.scratch)
        return False
    shutil.rmtree(session.scratch, ignore_errors=True)
    print(summary)
    return True


def host_out(session):
    with open(session.path("host.out")) as f:
        return f.read()


def bridge_drags(session, seen):
    """Ten seconds of gestures through the bridge."""
    seen["param_id"], seen["gestures"] = asyncio.run(drag(session))
    # The last gesture's end travels with a block still to come.
    session.wait_for("the last gesture's end", lambda: host_out(session).count(
        f"param gesture end {seen['param_id']}\n") >= seen["gestures"])


def each_gesture_arrived_whole(session, lines, seen):
    """Each gesture arrived whole, and no warning was logged more than once."""
    param_id, gestures = seen.get("param_id"), seen.get("gestures", 0)
    failures = []
    begins = lines.count(f"param gesture begin {param_id}")
    ends = lines.count(f"param gesture end {param_id}")
    values = sum(1 for line in lines if line.startswith(f"param value {param_id} "))
    if gestures == 0 or begins != gestures or ends != gestures or values < gestures:
        failures.append(f"{gestures} gestures made; the host received {begins} begins, "
                        f"{values} values, {ends} ends")
    for (target, message), count in repeated_warnings(session.log_text()).items():
        failures.append(f"warning logged {count} times: {target}: {message}")
    return failures, f"{gestures} gestures arrived; no warning repeated"


def destroy_mid_drag(session, seen):
    """A knob dragged with the real pointer, the editor destroyed before the button is let go."""
    def pointer(*actions):
        subprocess.run(["xdotool", *actions], check=True, timeout=WAIT_S)

    session.wait_for_log(PAGE_RENDERED)
    window = re.search(r"^window (\d+) ", host_out(session), re.M).group(1)
    x, y = knobs_shown(session)[0]
    # Down, then above where it started: the value moves wherever the knob sat. The page
    # begins the gesture with its first changed value.
    pointer("mousemove", "--window", window, str(x), str(y), "mousedown", "1",
            "mousemove", "--window", window, str(x), str(y + KNOB_DRAG_PX),
            "mousemove", "--window", window, str(x), str(y - KNOB_DRAG_PX))
    param_id = session.wait_for("the dragged knob's gesture and value", lambda: re.search(
        r"^param gesture begin (\d+)$\n^param value \1 ", host_out(session), re.M)).group(1)
    seen["param_id"] = param_id
    session.command("destroy")
    session.wait_for("the gesture's end after the destroy", lambda: re.search(
        rf"^gui\.destroy$[\s\S]*^param gesture end {param_id}$", host_out(session), re.M))
    pointer("mouseup", "1")


def the_destroy_ended_the_gesture_once(session, lines, seen):
    """The host received the cut gesture's end once, and no other gesture stays open."""
    param_id = seen.get("param_id")
    failures = []
    ends = lines.count(f"param gesture end {param_id}")
    if param_id is not None and ends != 1:
        failures.append(f"the host received {ends} ends of the destroyed editor's gesture")
    for unpaired, balance in unended_gestures(lines).items():
        failures.append(f"parameter {unpaired}: begins and ends differ by {balance}")
    return failures, f"the gesture on parameter {param_id} ended once when the editor was destroyed"


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    passed = [run_check(host, bundle, drive, judge) for drive, judge in (
        (bridge_drags, each_gesture_arrived_whole),
        (destroy_mid_drag, the_destroy_ended_the_gesture_once))]
    return 0 if all(passed) else 1


if __name__ == "__main__":
    sys.exit(main())
