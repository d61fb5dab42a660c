"""Slowness on either side of the editor's link only delays the page, as a host sees it from
outside: the real bundle's editor in clap-test-host on a virtual display while its editor host is
paused (SIGSTOP) right after its start (the editor's area shows the page's colour meanwhile, and
never the host's, also when resized, scaled or while its editor host is replaced), while the
user types into a value field, or for long enough to be given up; while the host's own main thread is busy for seconds; and over five
open-to-destroy cycles, with the host's longest loop turn reported. The editor host is found as
the host's descendant that runs the plug-in's copy of it (/proc/PID/exe).
Usage: editor_slowness_checks.py CLAP_TEST_HOST BUNDLE [CHECK...]; without checks, all but
the slow one (paused_until_replaced)."""
import asyncio
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_gestures_check import knobs_shown, run_check, unended_gestures  # noqa: E402
from editor_process_checks import (FIELD, HOST_COLOUR, LOADED, RENDERED,  # noqa: E402
                                   page_drawn, xdotool)
from editor_processes import editor_hosts, the_editor_host  # noqa: E402
from editor_session import WAIT_S, Bridge, number_in  # noqa: E402

# A page load begins (also a reload after the editor host was replaced).
LOAD_STARTED = "WebView page load state: Started"
PAUSED = re.compile(r"^paused editor host (\d+) for \d+ ms$")
LONGEST_TURN = re.compile(r"^longest host turn (\d+) ms$", re.M)
# What the plug-in logs, each time a link to an editor host ends, of the waits its thread made
# for one.
HOST_THREAD_WAITS = re.compile(r"editor host waits on host thread (\d+)")
# The page's background (the style sheet's --bg), which the editor's area shows before the page
# has drawn anything.
PAGE_COLOUR = bytes((0x15, 0x17, 0x1B))
# Long enough for an editor host paused past the link's patience to be replaced and its page
# to load again on a loaded machine.
REPLACED_WAIT_S = 120.0


def lines(session, since=0):
    return session.out_lines()[since:]


def page_loads(session):
    return session.log_text().count(LOAD_STARTED)


def pause(session, ms):
    """Pauses the editor host through the host; its pid."""
    mark = len(lines(session))
    session.command(f"pause-editor-host {ms}")
    line = session.wait_for("the pause", lambda: next(
        (line for line in lines(session, mark) if PAUSED.match(line)), None))
    return int(PAUSED.match(line).group(1))


def pause_over(session, pid, seconds=WAIT_S):
    """Waits for the paused editor host's time to end: whether it was still alive then."""
    done = (f"resumed editor host {pid}", f"editor host {pid} ended while paused")
    line = session.wait_for("the pause's end", lambda: next(
        (line for line in lines(session) if line in done), None), seconds)
    return line == done[0]


def note(seen, failure):
    """A failure that leaves the check able to go on and find more."""
    seen.setdefault("failures", []).append(failure)


async def value_text(session, param_id):
    """The plug-in's text for its parameter's value, asked through the bridge."""
    bridge = await Bridge.connect(session.bridge_url())
    try:
        return await bridge.value_text(param_id)
    finally:
        await bridge.socket.close()


def typed_value_arrived(session, seen, since, typed):
    """The plug-in received a gesture with a value and its end after `since`, and the text of
    that parameter's value now reads as the number typed."""
    def ended():
        out = lines(session, since)
        for at, line in enumerate(out):
            if line.startswith("param value "):
                param_id = line.split()[2]
                if f"param gesture end {param_id}" in out[at:]:
                    return param_id
        return None
    param_id = session.wait_for(f"a gesture after typing {typed}", ended)
    text = asyncio.run(value_text(session, param_id))
    if number_in(text) != typed:
        note(seen, f"{typed} typed, the plug-in's value reads {text!r}")


def select_field():
    """Selects the Ceiling field's text, as a user does before typing a value. (No --sync: it
    waits for a pointer already there to move; the server takes the click after the move.)"""
    xdotool("mousemove", *FIELD, "click", "--repeat", "3", "1")


def still_the_editor_host(session, seen, pid, label):
    hosts = editor_hosts(session)
    if hosts != [pid]:
        note(seen, f"{label}: editor host {pid} became {hosts}")


def lived_through_pause(session, seen, pid):
    if not pause_over(session, pid):
        note(seen, f"the editor host {pid} was ended while paused")


def drawn(session, seen, label):
    page_drawn(session, seen.setdefault("failures", []), label, tries=20)


def host_thread_waits(session, out_lines):
    """The counts of waits on the host's thread the plug-in reported."""
    with open(session.path("host.err"), errors="replace") as f:
        text = "\n".join(out_lines) + f.read() + session.log_text()
    return [int(n) for n in HOST_THREAD_WAITS.findall(text)]


def common_failures(session, out_lines):
    """What no check may end with: a key of the page's at the host's window, a gesture left open,
    a wait on the host's thread, or no count of them, in what the plug-in logs."""
    failures = [f"a key reached the host's window: {line}" for line in out_lines
                if line.startswith("host key ")]
    failures += [f"parameter {param_id}: begins and ends differ by {balance}"
                 for param_id, balance in unended_gestures(out_lines).items()]
    waits = host_thread_waits(session, out_lines)
    failures += [f"the plug-in reports {n} waits on the host's thread" for n in waits if n != 0]
    if not waits:
        failures.append("the plug-in reported no count of its waits on the host's thread")
    return failures


def figures(session, out_lines):
    """The host's longest turn and the plug-in's count of waits on the host's thread."""
    match = LONGEST_TURN.search("\n".join(out_lines))
    turn = f"longest host turn {match.group(1)} ms" if match else "no longest host turn printed"
    waits = host_thread_waits(session, out_lines)
    return f"{turn}; waits on the host's thread: {waits[-1] if waits else 'not reported'}"


def judge_with(*extra):
    """A judge that adds the checks' own findings (each of `extra` answers failures from the
    session, its output lines and what the drive noted) to the common ones."""
    def judge(session, out_lines, seen):
        failures = seen.get("failures", []) + common_failures(session, out_lines)
        for check in extra:
            failures += check(session, out_lines, seen)
        return failures, f"{seen.get('summary', 'passed')}; {figures(session, out_lines)}"
    return judge


def no_reload(session, out_lines, seen):
    loads = page_loads(session)
    return [] if loads == seen.get("loads") else [f"the page loaded {loads} times, not "
                                                  f"{seen.get('loads')}"]


def paused_at_start(session, seen):
    """Paused for 4 s as soon as it runs: the page still paints afterwards, from the same
    editor host."""
    pid = the_editor_host(session, "at its start")
    if pause(session, 4000) != pid:
        raise AssertionError("the host paused another process than the editor host")
    when = "after" if RENDERED in session.log_text() else "before"
    lived_through_pause(session, seen, pid)
    session.wait_for_log(RENDERED)
    drawn(session, seen, "after the pause")
    still_the_editor_host(session, seen, pid, "after the pause")
    seen["summary"] = (f"editor host {pid} paused 4 s at its start ({when} the first paint); "
                       "the page painted")


def colours_shown(session, name):
    """The window's size and the colours of a grid across it (every 97th pixel)."""
    width, height, pixels = session.screenshot(name)
    return width, height, {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)}


def host_colour_hidden(session, seen, name):
    """The host's own colour shows nowhere in the window."""
    width, height, colours = colours_shown(session, name)
    if bytes(HOST_COLOUR) in colours:
        note(seen, f"{name} ({width}x{height}) shows the host's own colour")


def command_done(session, command, answer):
    mark = len(lines(session))
    session.command(command)
    session.wait_for(repr(answer), lambda: next(
        (line for line in lines(session, mark) if line.startswith(answer)), None))


def page_colour_from_the_start(session, seen):
    """The editor host paused for 5 s as soon as it runs, before it has shown anything:
    meanwhile the host's window shows the page's background over the whole editor, never its
    own colour; then the page paints. Later, resized, scaled and while its editor host is
    killed and replaced, the editor's area never shows the host's colour either."""
    pid = session.wait_for("the editor host", lambda: editor_hosts(session), poll_s=0.005)[0]
    if pause(session, 5000) != pid:
        raise AssertionError("the host paused another process than the editor host")
    for shot in range(3):
        width, height, colours = colours_shown(session, f"paused_{shot}.png")
        others = colours - {PAGE_COLOUR}
        if RENDERED in session.log_text():
            note(seen, f"screenshot {shot}: the page rendered during the pause")
        elif (width, height) != (1151, 658) or others:
            note(seen, f"screenshot {shot} during the pause ({width}x{height}) shows other "
                       f"colours than the page's: {sorted(tuple(c) for c in others)[:4]}")
    lived_through_pause(session, seen, pid)
    session.wait_for_log(RENDERED)
    drawn(session, seen, "after the pause")

    for command, answer in (("resize 960x549", "resized 960x549"), ("scale 1.25", "scaled 1.25"),
                            ("scale 1", "scaled 1 "), ("resize 1151x658", "resized 1151x658")):
        command_done(session, command, answer)
        host_colour_hidden(session, seen, f"after {command}.png".replace(" ", "_"))

    loaded = session.log_text().count(LOADED)
    command_done(session, f"kill-child {pid}", f"killed {pid}")
    shots = 0
    while session.log_text().count(LOADED) == loaded:
        host_colour_hidden(session, seen, f"replacing_{shots}.png")
        shots += 1
        if shots > 200:
            raise AssertionError("the page did not come back after the editor host was killed")
    drawn(session, seen, "after the replacement")
    seen["summary"] = (f"editor host {pid} paused 5 s right after show: three screenshots "
                       "showed the page's background; then the page painted; resized, scaled "
                       f"and through the editor host's replacement ({shots} screenshots) the "
                       "host's colour never showed")


def paused_while_typing(session, seen):
    """Paused for 4 s while a value is typed into the Ceiling field: the field keeps the text,
    Enter commits it, nothing reloads and no key reaches the host's window."""
    session.wait_for_log(RENDERED)
    drawn(session, seen, "before typing")
    pid = the_editor_host(session, "before typing")
    seen["loads"] = page_loads(session)
    mark = len(lines(session))
    select_field()
    xdotool("key", "--delay", "20", "minus", "7")
    pause(session, 4000)
    xdotool("type", "--delay", "60", ".5 dB")
    lived_through_pause(session, seen, pid)
    xdotool("key", "Return")
    typed_value_arrived(session, seen, mark, -7.5)
    drawn(session, seen, "after typing")
    still_the_editor_host(session, seen, pid, "after typing")
    seen["summary"] = "-7.5 dB typed while the editor host was paused 4 s arrived"


def paused_until_replaced(session, seen):
    """Paused for 30 s: the editor host is given up, another one takes its place and the page
    comes back."""
    session.wait_for_log(RENDERED)
    pid = the_editor_host(session, "before the pause")
    loads = page_loads(session)
    pause(session, 30000)
    session.wait_for("another editor host and the page again", lambda: page_loads(session) > loads
                     and [other for other in editor_hosts(session) if other != pid],
                     REPLACED_WAIT_S)
    drawn(session, seen, "after the replacement")
    if pause_over(session, pid, REPLACED_WAIT_S):
        note(seen, f"the given-up editor host {pid} still lived at the pause's end")
    seen["summary"] = f"editor host {pid} paused 30 s was replaced; the page came back"


def host_blocked_while_used(session, seen):
    """The host's main thread busy for 5 s while a key is typed into the page and a knob is
    clicked: the editor host lives on and nothing reloads."""
    session.wait_for_log(RENDERED)
    knobs = knobs_shown(session)
    pid = the_editor_host(session, "before the block")
    seen["loads"] = page_loads(session)
    select_field()
    mark = len(lines(session))
    session.command("block-host 5000")
    session.wait_for("the block", lambda: "blocking host 5000 ms" in lines(session, mark))
    x, y = knobs[0]
    xdotool("key", "--delay", "20", "minus", "4")
    xdotool("mousemove", str(x), str(y), "click", "1")
    session.wait_for("the block's end", lambda: "blocked host 5000 ms" in lines(session, mark))
    drawn(session, seen, "after the block")
    still_the_editor_host(session, seen, pid, "after the block")
    seen["summary"] = f"editor host {pid} lived through a 5 s block of the host"


def five_cycles(session, seen):
    """Five times: the editor opened, a value typed, resized, scaled, hidden, shown, destroyed."""
    for cycle in range(1, 6):
        if cycle > 1:
            session.command("open")
        session.wait_for(f"cycle {cycle}'s page", lambda: session.log_text().count(RENDERED) >= cycle)
        mark = len(lines(session))
        select_field()
        xdotool("key", "--delay", "20", "minus", str(cycle), "Return")
        typed_value_arrived(session, seen, mark, -cycle)
        # Back to the size the value field's place is known at, where the next opening starts.
        for command in ("resize 960x549", "scale 1.25", "scale 1", "resize 1151x658", "hide",
                        "show", "destroy"):
            session.command(command)
        session.wait_for(f"cycle {cycle}'s destroy",
                         lambda: lines(session).count("gui.destroy") >= cycle)
    seen["summary"] = "five cycles of open, type, resize, scale, hide, show, destroy"


CHECKS = {
    "paused_at_start": (paused_at_start, judge_with()),
    "page_colour_from_the_start": (page_colour_from_the_start, judge_with()),
    "paused_while_typing": (paused_while_typing, judge_with(no_reload)),
    "paused_until_replaced": (paused_until_replaced, judge_with()),
    "host_blocked_while_used": (host_blocked_while_used, judge_with(no_reload)),
    "five_cycles": (five_cycles, judge_with()),
}
SLOW = {"paused_until_replaced"}


def main():
    host, bundle, chosen = sys.argv[1], sys.argv[2], sys.argv[3:]
    names = chosen or [name for name in CHECKS if name not in SLOW]
    passed = []
    for name in names:
        print(f"--- {name}", flush=True)
        passed.append(run_check(host, bundle, *CHECKS[name], ["--longest-turn"]))
    return 0 if all(passed) else 1


if __name__ == "__main__":
    sys.exit(main())
