"""A click on a switch of the real bundle's editor is one gesture, and a double-click one gesture
or none, also when the second click reaches the page long after it was made: the editor host,
or else WebKit's web process, is stopped (SIGSTOP, as a loaded machine stalls it) just after
the first click of a double-click on Bypass and continued half a second later, while the second
click waits for it. From On the host hears one gesture to Off, from Off none; a single click with
a process stopped just after it flips Bypass in one gesture.
Usage: editor_switch_check.py CLAP_TEST_HOST BUNDLE"""
import os
import signal
import subprocess
import sys
import time

from editor_process_checks import RENDERED  # noqa: E402
from editor_processes import editor_hosts, web_processes
from editor_session import EditorSession
from x_input import XInput

BYPASS = 2
# Bypass's switch in the editor at its size of 1151x658.
BYPASS_SWITCH = (404, 26)
# A double-click's second press 100 ms after the first click; the editor host stops 60 ms after
# the first press, once the first click has reached the page, and the second click waits for it.
SECOND_PRESS_MS = 100
STOP_AFTER_S = 0.06
STOP_MS = 500
# Rounds with the editor host stopped, then with the web process stopped.
ROUNDS = (("the editor host", 6), ("the web process", 3))


def gestures(session, since):
    """What the host heard of Bypass since line `since`: begin, value N, end."""
    heard = []
    for line in session.out_lines()[since:]:
        words = line.split()
        if line.startswith("param gesture ") and words[3] == str(BYPASS):
            heard.append(words[2])
        elif line.startswith("param value ") and words[2] == str(BYPASS):
            heard.append(f"value {float(words[3]):g}")
    return heard


def stop_editor_host(session):
    mark = len(session.out_lines())
    session.command(f"pause-editor-host {STOP_MS}")
    session.wait_for("the editor host continued", lambda: any(
        l.startswith("resumed editor host") for l in session.out_lines()[mark:]))


def web_process_stopper(session):
    hosts = session.wait_for("the editor host", lambda: editor_hosts(session))
    if len(hosts) != 1:
        raise AssertionError(f"editor hosts below the host: {hosts}")
    pids = session.wait_for("WebKit's web process", lambda: web_processes(hosts[0]))

    def stop(_):
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        time.sleep(STOP_MS / 1000)
        for pid in pids:
            os.kill(pid, signal.SIGCONT)
    return stop


def round_(session, pointer, stop, start, clicks):
    """Sets Bypass to `start`, clicks it `clicks` times with a process stopped (`stop`) just
    after the first click, and answers what the host heard and Bypass's value after."""
    session.command(f"param {BYPASS} {start}")
    session.wait_for("Bypass set", lambda: any(
        l.startswith(f"param set {BYPASS}") for l in session.out_lines()[-3:]))
    time.sleep(0.5)  # the page shows it
    mark = len(session.out_lines())
    pointer.buttons(BYPASS_SWITCH, 1, clicks, SECOND_PRESS_MS, 20)
    time.sleep(STOP_AFTER_S)
    stop(session)
    # Long enough for the clicks held back to arrive and a single click's wait to end.
    time.sleep(2.0)
    return gestures(session, mark), session.param_value(BYPASS)


def main():
    session = EditorSession(sys.argv[1], sys.argv[2], audio=False)
    failures = []
    try:
        session.wait_for_log(RENDERED)
        time.sleep(1.0)
        pointer = XInput()
        for stopped, rounds in ROUNDS:
            stop = stop_editor_host if stopped == "the editor host" else web_process_stopper(session)
            for n in range(rounds):
                for start, clicks, wanted, end in (
                        (1, 2, ["begin", "value 0", "end"], 0),
                        (0, 2, [], 0),
                        (0, 1, ["begin", "value 1", "end"], 1)):
                    heard, got = round_(session, pointer, stop, start, clicks)
                    what = (f"{stopped} stopped, round {n + 1}: "
                            f"{'a double-click' if clicks == 2 else 'a click'} from "
                            f"{'On' if start else 'Off'}: the host heard {heard}, Bypass is {got:g}")
                    print(("ok   " if (heard, got) == (wanted, end) else "FAIL ") + what, flush=True)
                    if (heard, got) != (wanted, end):
                        failures.append(what)
    except (AssertionError, subprocess.SubprocessError) as error:
        failures.append(f"stopped: {type(error).__name__}: {error}")
    if failures:
        print("--- failures\n" + "\n".join(failures))
    else:
        print(f"{3 * sum(n for _, n in ROUNDS)} clicks and double-clicks on Bypass, a process "
              "stopped between their clicks, each reached the host as one gesture or none")
    session.finish_checked(failures, "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
