"""The processes below a host in the outside checks of the editor, found through /proc: the
editor host that runs the plug-in's copy of it, and WebKit's web processes below that."""
import os


def running_processes():
    """(pid, parent, process group) of every process that runs (a zombie has ended), from
    /proc."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        if fields[0] != "Z":
            yield int(entry), int(fields[1]), int(fields[2])


def descendants(pid):
    """`pid` and every process below it, from /proc."""
    parents = {}
    for child, parent, _ in running_processes():
        parents.setdefault(parent, []).append(child)
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def group_running(group):
    """The processes of process group `group` that run."""
    return [pid for pid, _, in_group in running_processes() if in_group == group]


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rfind(")") + 2:][:1] != "Z"


def editor_hosts(session):
    """The host's descendants that run the editor-host copy from the scratch cache folder."""
    folder = os.path.realpath(session.path("cache", "Quorvane", "editor-host"))
    found = []
    for pid in descendants(session.host.pid)[1:]:
        try:
            exe = os.readlink(f"/proc/{pid}/exe").removesuffix(" (deleted)")
        except OSError:
            continue
        if os.path.dirname(exe) == folder and os.path.basename(exe).startswith("editor-host-"):
            found.append(pid)
    return found


def the_editor_host(session, label):
    hosts = session.wait_for("the editor host", lambda: editor_hosts(session))
    if len(hosts) != 1:
        raise AssertionError(f"{label}: editor hosts below the host: {hosts}")
    return hosts[0]


def web_processes(editor_host):
    """WebKit's web processes below the editor host `editor_host` (by the name /proc gives
    them, cut to 15 characters)."""
    found = []
    for pid in descendants(editor_host)[1:]:
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProces"):
            found.append(pid)
    return found
