"""The editor after crashes of WebKit's web process, as a host sees it: the real bundle's editor in
clap-test-host on a virtual display, and the web process below the editor host (found through
/proc) killed three times, a few seconds apart. The first two crashes bring the page back, each
showing the value the host gave Ceiling just before; the third within a minute closes the editor
with closed(true) and one error line, after which nothing more is logged for it while the host
takes its time to destroy it (--late-destroy); the host then opens a new editor that paints. How
the page draws each of those values is taken before the first crash, so that the three fall well
within the minute on a slow machine too; on a machine too slow even for that, the first crash is
let out of the plug-in's window and the page is crashed again (it comes back), until three fall
within it. That crashes further apart each bring the page back is otherwise the proxy's unit
test's (its clock is its own): here it would take minutes.
Usage: editor_crash_checks.py CLAP_TEST_HOST BUNDLE"""
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_process_checks import LOADED, RENDERED, page_drawn  # noqa: E402
from editor_processes import editor_hosts, web_processes  # noqa: E402
from editor_session import CRASH_WINDOW_S, WAIT_S, EditorSession  # noqa: E402

CEILING = 5  # the parameter's host id
# Ceiling's knob and value field in the editor at 1151x658 (left, top, right, bottom).
CEILING_AREA = (170, 470, 276, 546)
# The normalised values the host gives Ceiling before the first and the second crash.
VALUES = (0.25, 0.5)
# How far from the edge of the plug-in's crash window a crash is taken to be surely inside or
# outside it: the plug-in counts a crash once it sees it, a moment after the kill.
WINDOW_EDGE_S = 5
LATE_DESTROY_MS = 3000
LOG_LINE = re.compile(r"^\[\S+ (\w+) +(\S+)\] (.*)$")
CLOSED_LINE = "the editor is closed: "
LINK_ENDED = "editor host link ended; "


def area(session, name):
    width, _, pixels = session.screenshot(name)
    left, top, right, bottom = CEILING_AREA
    return b"".join(pixels[(y * width + left) * 3:(y * width + right) * 3]
                    for y in range(top, bottom))


def same(a, b):
    """Two shots of the area show the same: a few pixels may differ a little (the knob's arc
    is drawn anew), a value drawn otherwise differs in many by much."""
    if a is None or b is None:
        return a is b
    return sum(abs(x - y) > 48 for x, y in zip(a, b)) < 8


def settled_area(session, label, unlike):
    """Ceiling's area once it shows something other than `unlike` and holds still."""
    last = None
    for shot in range(40):
        now = area(session, f"{label}_{shot}.png".replace(" ", "_"))
        if not same(now, unlike) and same(now, last):
            return now
        last = now
        time.sleep(0.1)
    raise AssertionError(f"{label}: Ceiling's area did not settle on a new value")


def log_lines(session):
    return [m.groups() for m in map(LOG_LINE.match, session.log_text().splitlines()) if m]


def crash_page(session):
    """Kills the page's process; when (monotonic)."""
    pids = session.wait_for("WebKit's web process", lambda: [
        pid for host in editor_hosts(session) for pid in web_processes(host)])
    when = time.monotonic()
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return when


def came_back(session, checks, label, value, drawn):
    """With Ceiling set to `value` by the host, the page crashes, loads again, paints, and shows
    the value as `drawn` before; when it crashed."""
    mark = len(session.out_lines())
    session.command(f"param {CEILING} {value}")
    session.wait_for("the host's change", lambda: f"param set {CEILING} {value}"
                     in session.out_lines()[mark:])
    loads = session.log_text().count(LOADED)
    crashed = crash_page(session)
    session.wait_for(f"the page after {label}", lambda: session.log_text().count(LOADED) > loads)
    page_drawn(session, checks, f"after {label}", tries=20)
    for shot in range(40):
        if same(area(session, f"{label}_back_{shot}.png".replace(" ", "_")), drawn):
            return crashed
        time.sleep(0.1)
    checks.append(f"{label}: the page came back without Ceiling's current value")
    return crashed


def closed_quietly(session, checks, label):
    """The editor is closed with closed(true) and one error line, and nothing more is logged
    for it while the host takes its time to destroy it (the destroy itself logs nothing at this
    level)."""
    crash_page(session)
    session.wait_for("closed(true)", lambda: "gui.closed true" in session.out_lines())
    session.wait_for("the host's late destroy", lambda: "gui.destroy" in session.out_lines(),
                     LATE_DESTROY_MS / 1000 + WAIT_S)
    lines = log_lines(session)
    errors = [text for level, _, text in lines if level == "ERROR"]
    if len(errors) != 1 or not errors[0].startswith(CLOSED_LINE):
        checks.append(f"{label}: error lines {errors}, not one closing the editor")
    closing = [i for i, (_, _, text) in enumerate(lines) if text.startswith(CLOSED_LINE)]
    after = [f"{level} {target}] {text}" for level, target, text in
             lines[closing[-1] + 1 if closing else len(lines):] if not text.startswith(LINK_ENDED)]
    if after:
        checks.append(f"{label}: {len(after)} lines logged after the editor closed, the first "
                      f"{after[:3]}")
    closes = session.out_lines().count("gui.closed true")
    if closes != 1:
        checks.append(f"{label}: closed(true) {closes} times")


def run(host, bundle, checks):
    session = EditorSession(host, bundle, ["--late-destroy", str(LATE_DESTROY_MS)])
    try:
        session.wait_for_log(RENDERED)
        page_drawn(session, checks, "the first page", tries=20)
        drawn = [area(session, "default.png")]
        for value in VALUES:
            session.command(f"param {CEILING} {value}")
            drawn.append(settled_area(session, f"value_{value}", drawn[-1]))
        # Each crash's value differs from the one shown before it: a page that came back with
        # what it showed before its crash would not pass.
        crashes = [came_back(session, checks, f"crash {crash}", value, drawn[crash])
                   for crash, value in enumerate(VALUES, 1)]
        # The next crash closes the editor only if the one two before is within the window.
        while time.monotonic() - crashes[-2] > CRASH_WINDOW_S - WINDOW_EDGE_S:
            while time.monotonic() - crashes[-2] <= CRASH_WINDOW_S + WINDOW_EDGE_S:
                time.sleep(0.1)
            crashes.append(came_back(session, checks, f"crash {len(crashes) + 1}", VALUES[-1],
                                     drawn[-1]))
        closed_quietly(session, checks, f"crash {len(crashes) + 1}")
        renders = session.log_text().count(RENDERED)
        session.command("open")
        session.wait_for("the new editor's page",
                         lambda: session.log_text().count(RENDERED) > renders)
        page_drawn(session, checks, "the new editor", tries=20)
    except AssertionError as error:
        checks.append(f"stopped: {error}")
    session.finish_checked(checks, "")


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    checks = []
    run(host, bundle, checks)
    if checks:
        print("\n".join(checks))
        return 1
    print("two crashes brought the page back with current values, the third closed the editor "
          "quietly, and a new editor painted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
