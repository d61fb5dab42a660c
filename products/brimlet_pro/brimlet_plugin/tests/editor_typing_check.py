"""What is typed into the real bundle's editor arrives whole while WebKit's web process stalls: the
web process below the editor host is stopped (SIGSTOP) for a second around the typing and
continued, as a loaded machine stalls it. Ten times a value typed into Output Gain's field, Return
and a click elsewhere in the page; ten times a value typed into Ceiling's field and Tab (each
field opened by a click, which selects its whole text, every second time selected again with
Ctrl+A); ten times the active user preset renamed through the preset menu's Rename dialog,
Return and a click elsewhere. Every value and name must reach the plug-in as typed, and no key
may reach the host's window (clap-test-host prints those as "host key NAME"): in a DAW Space and
Return start and stop the transport. Usage: editor_typing_check.py CLAP_TEST_HOST BUNDLE"""
import asyncio
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_process_checks import RENDERED, xdotool  # noqa: E402
from editor_processes import the_editor_host, web_processes  # noqa: E402
from editor_session import Bridge, EditorSession, number_in  # noqa: E402

OUTPUT_GAIN, CEILING = 1, 5
# Places in the editor at its size of 1151x658: the two value fields, the clip trace (a place
# where a click changes nothing), the preset menu's button and its Save as and Rename entries.
OUTPUT_GAIN_FIELD = (1007, 505)
CEILING_FIELD = (222, 533)
ELSEWHERE = (500, 400)
PRESET_MENU = (743, 26)
SAVE_AS = (653, 77)
RENAME = (654, 119)
STALL_S = 1.0
# How long a value or name may take to arrive once the web process runs again: on a machine at
# load 45 the page took up to 5 s to take the keys held back meanwhile, one after another.
ARRIVAL_S = 15.0


def click(at):
    # No --sync: it waits for a pointer already there to move; the server takes the click after
    # the move anyway.
    xdotool("mousemove", str(at[0]), str(at[1]), "click", "1")


def type_text(text):
    xdotool("type", "--delay", "20", "--", text)


def return_and_click():
    """Return and a click elsewhere"""
    xdotool("key", "Return")
    click(ELSEWHERE)


def tab():
    """Tab"""
    xdotool("key", "Tab")


# The value fields typed into: (parameter, its name, its field, the unit typed, how it is left).
VALUE_ROUNDS = ((OUTPUT_GAIN, "Output Gain", OUTPUT_GAIN_FIELD, " dB", return_and_click),
                (CEILING, "Ceiling", CEILING_FIELD, "", tab))


def web_process(session):
    """WebKit's web process below the editor host."""
    editor_host = the_editor_host(session, "before typing")
    found = web_processes(editor_host)
    if len(found) != 1:
        raise AssertionError(f"web processes below the editor host {editor_host}: {found}")
    return found[0]


def stalled(pid, actions):
    """Runs `actions` while the process `pid` is stopped, and continues it a second after it
    was stopped (or once the actions are done, when they took longer)."""
    os.kill(pid, signal.SIGSTOP)
    start = time.monotonic()
    try:
        actions()
        time.sleep(max(0.0, STALL_S - (time.monotonic() - start)))
    finally:
        os.kill(pid, signal.SIGCONT)


async def until(read, expected):
    """Polls `read()` until it answers `expected` or the time is up; the last answer."""
    deadline = time.monotonic() + ARRIVAL_S
    got = await read()
    while got != expected and time.monotonic() < deadline:
        await asyncio.sleep(0.1)
        got = await read()
    return got


def note(failures, held, what):
    """A round's outcome, printed at once (a run cut short still shows the rounds it made)."""
    print(("ok   " if held else "FAIL ") + what, flush=True)
    if not held:
        failures.append(what)


async def run(session, failures):
    session.wait_for_log(RENDERED)
    bridge = await Bridge.connect(session.bridge_url())

    async def value(param_id):
        text = await bridge.value_text(param_id)
        number = number_in(text)
        return text if number is None else number

    async def active_preset():
        reply = json.loads(await bridge.device({"type": "brimlet.get_active_preset"}))
        return reply["result"]["result"]["name"]

    pid = web_process(session)
    for param_id, name, field, unit, leave in VALUE_ROUNDS:
        for round_ in range(1, 11):
            wanted = -(round_ + 0.5)
            click(field)

            def typed_and_left():
                # The click takes the field's whole text, so that typing replaces it; every
                # second round selects it again with Ctrl+A, as users used to.
                if round_ % 2 == 0:
                    xdotool("key", "ctrl+a")
                type_text(f"{wanted}{unit}")
                leave()
            stalled(pid, typed_and_left)
            got = await until(lambda: value(param_id), wanted)
            note(failures, got == wanted, f"round {round_}: '{wanted}{unit}', {leave.__doc__}: "
                                          f"{name} reads {got}")

    # The preset to rename: the default one saved as the user's own.
    click(PRESET_MENU)
    click(SAVE_AS)
    type_text("Take 0")
    xdotool("key", "Return")
    if await until(active_preset, "Take 0") != "Take 0":
        raise AssertionError("the preset saved as 'Take 0' is not the active one")
    for round_ in range(1, 11):
        wanted = f"Take {round_} of ten runs"

        def rename():
            click(PRESET_MENU)
            click(RENAME)
            type_text(wanted)
            xdotool("key", "Return")
            click(ELSEWHERE)
        stalled(pid, rename)
        got = await until(active_preset, wanted)
        note(failures, got == wanted,
             f"round {round_}: renamed to '{wanted}', the preset is named '{got}'")
    await bridge.socket.close()


def main():
    session = EditorSession(sys.argv[1], sys.argv[2], audio=False)
    failures = []
    try:
        asyncio.run(run(session, failures))
    except (AssertionError, subprocess.SubprocessError, asyncio.TimeoutError) as error:
        failures.append(f"stopped: {type(error).__name__}: {error}")
    keys = [line for line in session.out_lines() if line.startswith("host key ")]
    if keys:
        failures.append(f"{len(keys)} keys reached the host's window: "
                        + ", ".join(key.removeprefix("host key ") for key in keys))
    if failures:
        print("--- failures\n" + "\n".join(failures))
    else:
        print("30 values and names typed while the web process stalled arrived whole; no key "
              "reached the host's window")
    session.finish_checked(failures, "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
