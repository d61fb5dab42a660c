"""Quick inputs on the real bundle's editor, made as a user makes them, on a quiet or a loaded
machine: ten wheel notches 10 ms apart over Output Gain move it ten steps (0.10 of its range),
as do ten presses of the Up key 33 ms apart (a held key's repeats), and Space pressed twice 300 ms apart on a switch, with WebKit's web process stopped (SIGSTOP, as
a loaded machine stalls it) for a second around the presses, leaves the switch where it began,
for Bypass, Soft Clip and Inflate's switch from either state. Each spin and each pair of presses
is printed with what the host ended with.
Usage: editor_steps_check.py CLAP_TEST_HOST BUNDLE [--spins N] [--flips N] [--busy N]
(--busy runs N busy loops beside it.)"""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_processes import the_editor_host, web_processes  # noqa: E402
from editor_session import EditorSession  # noqa: E402
from x_input import XInput  # noqa: E402

RENDERED = "DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 "
OUTPUT_GAIN = 1
# Places in the editor at its size of 1151x658: Output Gain's knob, and each switch's value
# field, from which Shift+Tab gives the switch the keyboard without flipping it.
OUTPUT_GAIN_KNOB = (1008, 467)
SWITCH_FIELDS = {2: (439, 26), 8: (571, 533), 7: (706, 559)}
NOTCH_MS = 10
REPEAT_MS = 33
# The web process stops at one of these times from the first press, in turn (before it, so that
# both presses reach a stalled page; just after it, before the page has its edit out; while the
# edit travels), the second press comes this long after the first, and the process goes on a
# second after it stopped.
STOP_AT_S = (-0.1, 0.03, 0.15)
SECOND_PRESS_S = 0.3
STOP_S = 1.0
XK_SPACE, XK_TAB, XK_SHIFT, XK_UP = 0x20, 0xFF09, 0xFFE1, 0xFF52


def heard(session, since, param_id):
    """The values of the gestures on `param_id` the host heard since line `since`, in order."""
    values = []
    for line in session.out_lines()[since:]:
        words = line.split()
        if line.startswith("param value ") and words[2] == str(param_id):
            values.append(float(words[3]))
    return values


def set_value(session, param_id, to):
    mark = len(session.out_lines())
    session.command(f"param {param_id} {to}")
    session.wait_for("the parameter set", lambda: any(
        l.startswith(f"param set {param_id}") for l in session.out_lines()[mark:]))
    time.sleep(0.5)  # the page shows it


def settled_value(session, param_id, wanted, seconds):
    """The parameter's value once it is `wanted`, or after `seconds` what it is then."""
    deadline = time.monotonic() + seconds
    got = session.param_value(param_id)
    while abs(got - wanted) > 1e-4 and time.monotonic() < deadline:
        time.sleep(0.2)
        got = session.param_value(param_id)
    return got


def spin(session, display, keys):
    """How far ten notches (or with `keys` ten presses of Up) moved Output Gain, and the values
    the host heard."""
    set_value(session, OUTPUT_GAIN, 0.5)
    if keys:
        # A click on the knob gives it the keyboard and moves nothing.
        display.buttons(OUTPUT_GAIN_KNOB, 1, 1)
        time.sleep(0.3)
    mark = len(session.out_lines())
    if keys:
        display.presses(XK_UP, 10, REPEAT_MS)
    else:
        display.buttons(OUTPUT_GAIN_KNOB, 4, 10, NOTCH_MS)
    moved = settled_value(session, OUTPUT_GAIN, 0.6, 10) - 0.5
    return moved, heard(session, mark, OUTPUT_GAIN)


def flips(session, display, pids, param_id, start, stop_at):
    """Where two presses of Space left the switch, and the values the host heard."""
    set_value(session, param_id, start)
    display.buttons(SWITCH_FIELDS[param_id], 1, 1)
    time.sleep(0.3)
    display.keys(XK_SHIFT, XK_TAB)
    time.sleep(0.3)
    mark = len(session.out_lines())

    def stop():
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)

    def go_on():
        for pid in pids:
            os.kill(pid, signal.SIGCONT)

    steps = sorted([(0.0, lambda: display.keys(XK_SPACE)), (SECOND_PRESS_S, lambda: display.keys(XK_SPACE)),
                    (stop_at, stop), (stop_at + STOP_S, go_on)], key=lambda step: step[0])
    began = time.monotonic() - steps[0][0]
    try:
        for at, step in steps:
            time.sleep(max(0.0, began + at - time.monotonic()))
            step()
    finally:
        go_on()
    # Long enough for the presses held back to arrive and their edits to be answered.
    time.sleep(1.5)
    end = settled_value(session, param_id, start, 10)
    return end, heard(session, mark, param_id)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("bundle")
    parser.add_argument("--spins", type=int, default=2)
    parser.add_argument("--flips", type=int, default=1, help="rounds over the switches and states")
    parser.add_argument("--busy", type=int, default=0)
    args = parser.parse_args()
    session = EditorSession(args.host, args.bundle, audio=False)
    failures = []
    busy = []
    try:
        busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.busy)]
        session.wait_for_log(RENDERED)
        time.sleep(1.0)
        display = XInput()
        for n in range(args.spins):
            for keys in (False, True):
                moved, values = spin(session, display, keys)
                ok = abs(moved - 0.1) <= 1e-4
                what = (f"spin {n + 1}: ten {'Up keys' if keys else 'notches'} moved Output Gain"
                        f" {moved:+.4f} in {len(values)} values: {' '.join(f'{v:.2f}' for v in values)}")
                print(f"{'ok  ' if ok else 'FAIL'} {what}", flush=True)
                if not ok:
                    failures.append(what)
        host = the_editor_host(session, "the switches")
        pids = session.wait_for("WebKit's web process", lambda: web_processes(host))
        trial = 0
        for n in range(args.flips):
            for param_id in SWITCH_FIELDS:
                for start in (0, 1):
                    stop_at = STOP_AT_S[trial % len(STOP_AT_S)]
                    trial += 1
                    end, values = flips(session, display, pids, param_id, start, stop_at)
                    # Both presses flipped it: a press lost on the way would leave it where it
                    # began too.
                    ok = end == start and values == [1 - start, start]
                    what = (f"round {n + 1}, stopped {stop_at * 1000:+.0f} ms from the first "
                            f"press: switch {param_id} from {start} went {values}, ends at {end:g}")
                    print(f"{'ok  ' if ok else 'FAIL'} {what}", flush=True)
                    if not ok:
                        failures.append(what)
    except (AssertionError, subprocess.SubprocessError) as error:
        failures.append(f"stopped: {type(error).__name__}: {error}")
    finally:
        for loop in busy:
            loop.kill()
            loop.wait()
    if failures:
        print("--- failures\n" + "\n".join(failures))
    else:
        print(f"{args.spins} spins of ten notches and of ten Up keys moved Output Gain ten steps, and "
              f"{6 * args.flips} pairs of presses with the page stopped between them left each switch "
              "where it began")
    session.finish_checked(failures, "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
