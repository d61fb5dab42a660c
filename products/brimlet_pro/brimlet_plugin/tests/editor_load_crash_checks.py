"""Crashes at every moment of the editor's page load, as a host sees them: the real bundle's
editor in clap-test-host on a virtual display, WebKit's web process killed before the page has
committed (the log's "page load state: Started"), between that commit and the rendered page,
and after it; the editor host killed before the commit and after the rendered page. Each time
the page comes back, showing the value the host gave Ceiling meanwhile; three runs of each, each
in an editor of its own (two crashes of one editor within a minute are the other check's). The
editor host holds the page at the chosen moment while SYLK_EDITOR_HOST_HOLD's file says so (the
file is how this check knows the moment came). Last, every web process stopped before its page
commits: the editor is closed with closed(true) and one error line once the editor host's start
limit (60 s) has passed.
Usage: editor_load_crash_checks.py CLAP_TEST_HOST BUNDLE [crashes|never_loads]"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_crash_checks import area, log_lines, same, settled_area  # noqa: E402
from editor_process_checks import LOADED, RENDERED, page_drawn  # noqa: E402
from editor_processes import editor_hosts, web_processes  # noqa: E402
from editor_session import EditorSession  # noqa: E402

CEILING = 5  # the parameter's host id
VALUES = (0.25, 0.5)  # alternated: each run's page must show the value of its own run
STARTED = "WebView page load state: Started"
RUNS = 3
# The page comes back within the plug-in's own limits, also on a loaded machine: a new editor
# host has 60 s to start, and its page 60 s more to begin loading.
BACK_S = 150
START_LIMIT_S = 60
CLOSED_LINE = "the editor is closed: the page did not start loading within 60 s"


class Hold:
    """The file through which the editor host holds the page at a moment of its load."""

    def __init__(self, session):
        self.path = session.path("hold")

    def arm(self, moment):
        with open(self.path, "w") as f:
            f.write(moment)

    def held(self, session, moment):
        def text():
            try:
                with open(self.path) as f:
                    return f.read()
            except FileNotFoundError:
                return ""
        session.wait_for(f"the page held at {moment}", lambda: text() == "held " + moment,
                         BACK_S)

    def release(self):
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass


def counts(session):
    text = session.log_text()
    return text.count(STARTED), text.count(RENDERED), text.count(LOADED)


def the_editor_host(session):
    hosts = session.wait_for("the editor host", lambda: editor_hosts(session), BACK_S)
    if len(hosts) != 1:
        raise AssertionError(f"editor hosts below the host: {hosts}")
    return hosts[0]


def kill_web_process(session):
    pids = session.wait_for("WebKit's web process", lambda: web_processes(
        the_editor_host(session)), BACK_S)
    for pid in pids:
        os.kill(pid, signal.SIGKILL)


def open_editor(session):
    mark = len(session.out_lines())
    session.command("open")
    session.wait_for("the editor", lambda: "gui.show" in session.out_lines()[mark:], BACK_S)


def close_editor(session):
    mark = len(session.out_lines())
    session.command("destroy")
    session.wait_for("gui.destroy", lambda: "gui.destroy" in session.out_lines()[mark:])


def with_hold(session):
    """Sets the editor host's hold file in the host's environment (before it starts)."""
    session.env["SYLK_EDITOR_HOST_HOLD"] = session.path("hold")


def one_run(session, hold, checks, label, process, moment, value, drawn):
    """Opens an editor (the page held at `moment` when it is one of the load's), sets Ceiling
    to `value` as the host, kills `process` there, and sees the page come back with it."""
    started, rendered, _ = counts(session)
    if moment in ("request", "commit"):
        hold.arm(moment)
    open_editor(session)
    mark = len(session.out_lines())
    session.command(f"param {CEILING} {value}")
    session.wait_for("the host's change", lambda: f"param set {CEILING} {value}"
                     in session.out_lines()[mark:])
    if moment == "request":
        hold.held(session, moment)
        now = counts(session)
        if now[0] != started:
            checks.append(f"{label}: the page committed before it was held")
    elif moment == "commit":
        hold.held(session, moment)
        session.wait_for("the commit in the log", lambda: counts(session)[0] > started, BACK_S)
        if counts(session)[1] != rendered:
            checks.append(f"{label}: the page rendered before it was held")
    else:
        session.wait_for("the rendered page", lambda: counts(session)[1] > rendered, BACK_S)
        page_drawn(session, checks, f"{label} before the crash", tries=20)
    at = time.monotonic()
    before = counts(session)[2]
    if process == "web process":
        kill_web_process(session)
    else:
        os.kill(the_editor_host(session), signal.SIGKILL)
    hold.release()
    session.wait_for(f"{label}: the page again", lambda: counts(session)[2] > before, BACK_S)
    page_drawn(session, checks, f"{label} after the crash", tries=40)
    for shot in range(60):
        if same(area(session, f"{label}_back_{shot}.png".replace(" ", "_")), drawn[value]):
            break
        time.sleep(0.1)
    else:
        checks.append(f"{label}: the page came back without Ceiling's current value")
    back = time.monotonic() - at
    close_editor(session)
    return back


def crashes(host, bundle, checks):
    session = EditorSession(host, bundle, before_start=with_hold)
    hold = Hold(session)
    times = {}
    try:
        # How the page draws each value, from an editor left alone.
        session.wait_for("the first page", lambda: RENDERED in session.log_text(), BACK_S)
        page_drawn(session, checks, "the first page", tries=20)
        drawn = {}
        last = area(session, "default.png")
        for value in VALUES:
            session.command(f"param {CEILING} {value}")
            last = drawn[value] = settled_area(session, f"value_{value}", last)
        close_editor(session)
        run = 0
        for process, moments in (("web process", ("request", "commit", "rendered")),
                                 ("editor host", ("request", "rendered"))):
            for moment in moments:
                for n in range(RUNS):
                    label = f"{process} killed at {moment}, run {n + 1}"
                    back = one_run(session, hold, checks, label, process, moment,
                                   VALUES[run % 2], drawn)
                    times.setdefault(f"{process} at {moment}", []).append(back)
                    run += 1
    except AssertionError as error:
        checks.append(f"stopped: {error}")
    finally:
        hold.release()
    for what, seconds in times.items():
        print(f"{what}: the page back after " + ", ".join(f"{s:.1f}" for s in seconds) + " s")
    session.finish_checked(checks, "")


def never_loads(host, bundle, checks):
    """Every web process stopped before its page commits: the editor host answers on, the page
    never starts, and after the start limit the editor is closed, once, with one error line."""
    def held_from_the_start(s):
        with_hold(s)
        Hold(s).arm("request")
    # The load is asked after this, and counts from then or later (once the editor host is
    # ready): the editor must not close sooner.
    at = time.monotonic()
    session = EditorSession(host, bundle, before_start=held_from_the_start)
    hold = Hold(session)
    stopped = []

    def stop_new_web_processes(editor_host):
        # WebKit may end a stopped web process after a while: the page is then loaded again,
        # in a new one, which hangs as well.
        for pid in web_processes(editor_host):
            if pid not in stopped:
                os.kill(pid, signal.SIGSTOP)
                stopped.append(pid)

    try:
        hold.held(session, "request")
        editor_host = the_editor_host(session)
        stop_new_web_processes(editor_host)
        hold.release()

        def closed():
            stop_new_web_processes(editor_host)
            return "gui.closed true" in session.out_lines()
        session.wait_for("closed(true)", closed, START_LIMIT_S + 60)
        took = time.monotonic() - at
        session.wait_for("gui.destroy", lambda: "gui.destroy" in session.out_lines())
        errors = [text for level, _, text in log_lines(session) if level == "ERROR"]
        if errors != [CLOSED_LINE]:
            checks.append(f"error lines {errors}, expected [{CLOSED_LINE!r}]")
        if STARTED in session.log_text():
            checks.append("the page started although its process was stopped")
        if took < START_LIMIT_S:
            checks.append(f"closed {took:.1f} s after the host started, before the start limit")
        print(f"a page that never loads: closed(true) {took:.1f} s after the host started")
    except AssertionError as error:
        checks.append(f"stopped: {error}")
    finally:
        hold.release()
        for pid in stopped:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    session.finish_checked(checks, "")


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    which = sys.argv[3] if len(sys.argv) > 3 else "crashes"
    checks = []
    {"crashes": crashes, "never_loads": never_loads}[which](host, bundle, checks)
    if checks:
        print("\n".join(checks))
        return 1
    print("the page came back from every crash"
          if which == "crashes" else "a page that never loads closed the editor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
