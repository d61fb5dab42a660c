"""The plug-in's copy of its editor host in the user's cache folder, as hosts on one machine meet
it: six hosts that open their editors at the same moment on an empty cache folder all get the
page, three rounds in a row; two builds whose editor hosts differ, opened in turn by two hosts
sharing the cache folder, both keep opening, neither writes its copy again and each copy is locked
while its editor host runs it. Runs
clap-test-host's editor mode on a virtual display (scripts/with_display.sh).
Usage: editor_copy_checks.py CLAP_TEST_HOST BUNDLE EDITOR_HOST"""
import fcntl
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_process_checks import RENDERED  # noqa: E402
from editor_session import EditorSession  # noqa: E402

HOSTS_AT_ONCE = 6
ROUNDS = 3
CLOSED = "the editor is closed: "
# Six editors starting together on a loaded machine take longer than one.
START_WAIT_S = 120.0


def copies(cache):
    """The editor-host copies in `cache`: {name: inode}."""
    folder = os.path.join(cache, "Quorvane", "editor-host")
    return {name: os.stat(os.path.join(folder, name)).st_ino
            for name in sorted(os.listdir(folder)) if name.startswith("editor-host-")}


def unlocked(cache, name):
    """Whether nothing holds a lock on the copy `name`: an editor host that runs it holds one,
    which keeps other builds from removing it."""
    with open(os.path.join(cache, "Quorvane", "editor-host", name), "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        return True


def closed_line(session):
    return next((line for line in session.log_text().splitlines() if CLOSED in line), None)


def wait_rendered(session, count, label, checks, deadline=None):
    """Waits until the page reported its `count`th rendering or the editor was closed, at most
    until `deadline` (monotonic; by default START_WAIT_S from now); the reason it was closed is a
    failed check."""
    deadline = deadline or time.monotonic() + START_WAIT_S
    try:
        session.wait_for(f"{label}: rendering {count}", lambda: (
            session.log_text().count(RENDERED) >= count or closed_line(session)),
            max(0.1, deadline - time.monotonic()))
    except AssertionError as error:
        checks.append(str(error))
        return False
    if session.log_text().count(RENDERED) < count:
        checks.append(f"{label}: {closed_line(session)}")
        return False
    return True


def hosts_at_once(host, bundle, round_number, checks):
    cache = tempfile.mkdtemp(prefix="brimlet_fresh_cache_")
    sessions = [EditorSession(host, bundle, audio=False, cache=cache)
                for _ in range(HOSTS_AT_ONCE)]
    # One wait for the six, which start together.
    deadline = time.monotonic() + START_WAIT_S
    for number, session in enumerate(sessions, 1):
        label = f"round {round_number}, host {number}"
        found = []
        # The page's own report that it is on the screen: the six windows overlap, so a
        # screenshot of one would show parts of the others.
        wait_rendered(session, 1, label, found, deadline)
        session.finish_checked(found, label + ": ")
        checks += found
    shutil.rmtree(cache, ignore_errors=True)


def other_build(bundle, editor_host, folder):
    """A copy of the bundle whose editor host differs from the original's in one harmless byte
    (its compiler note), as another build's would: the same plug-in with another copy name."""
    with open(bundle, "rb") as f:
        data = f.read()
    with open(editor_host, "rb") as f:
        image = f.read()
    at = data.find(image)
    assert at >= 0 and data.find(image, at + 1) < 0, "the editor host is not in the bundle once"
    note = image.find(b"GCC: (")
    assert note >= 0, "no compiler note in the editor host"
    at += note
    path = os.path.join(folder, os.path.basename(bundle))
    with open(path, "wb") as f:
        f.write(data[:at] + b"gcc" + data[at + 3:])
    return path


def builds_side_by_side(host, bundle, editor_host, checks):
    work = tempfile.mkdtemp(prefix="brimlet_two_builds_")
    cache = os.path.join(work, "cache")
    os.mkdir(cache)
    other = other_build(bundle, editor_host, work)
    first = EditorSession(host, bundle, audio=False, cache=cache)
    found = []
    second = None
    try:
        if not wait_rendered(first, 1, "first build", found):
            return
        second = EditorSession(host, other, audio=False, cache=cache)
        if not wait_rendered(second, 1, "second build", found):
            return
        written = copies(cache)
        if len(written) != 2:
            found.append(f"two builds left the copies {sorted(written)}")
            return
        free = [name for name in written if unlocked(cache, name)]
        if free:
            found.append(f"copies that run with no lock on them: {free}")
        for round_number in range(1, ROUNDS + 1):
            for name, session in (("first build", first), ("second build", second)):
                label = f"{name}, open {round_number + 1}"
                session.command("destroy")
                session.command("open")
                if not wait_rendered(session, round_number + 1, label, found):
                    return
                now = copies(cache)
                if now != written:
                    found.append(f"{label}: the copies were {written}, now {now}")
                    return
    except AssertionError as error:
        found.append(str(error))
    finally:
        first.finish_checked(found, "first build: ")
        if second:
            second.finish_checked(found, "second build: ")
        checks += found
        if not found:
            shutil.rmtree(work, ignore_errors=True)


def main():
    host, bundle, editor_host = sys.argv[1:4]
    checks = []
    for round_number in range(1, ROUNDS + 1):
        hosts_at_once(host, bundle, round_number, checks)
    builds_side_by_side(host, bundle, editor_host, checks)
    print("\n".join(checks) or "every editor opened on a fresh cache folder and beside another "
                               "build's; no copy written twice")
    return 1 if checks else 0


if __name__ == "__main__":
    sys.exit(main())
