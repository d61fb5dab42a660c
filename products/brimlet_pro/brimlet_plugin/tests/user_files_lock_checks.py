"""The user's files as several processes of one user meet them, with the real bundle under a
virtual display: another process that holds a file's lock for ever, or a folder's lock and one
file's lock where both files are reached in that folder, settings.json and user_presets.json
reached through links, a malformed preset file that two hosts read and write, a cleaner that
deletes the lock files, and a home whose file system refuses file locks. Every edit answered ok
must be in its file.
Usage: user_files_lock_checks.py CLAP_TEST_HOST BUNDLE CASE [FLOCK_REFUSED_SHIM]"""
import asyncio
import fcntl
import glob
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import WAIT_S, Bridge, Checks, EditorSession  # noqa: E402
from user_files_checks import (FACTORY_PRESETS, edits_from_both, finish_hosts,  # noqa: E402
                               outcome, read_json, run_checks, together, two_hosts)

SETTINGS_TEXT = '{"schema_version":5,"enable_gui_bridge":true}'
EMPTY_LIBRARY = '{"schema_version": 2, "presets": []}'
MALFORMED_PRESETS = 20000
MALFORMED_ROUNDS = 20
CLEANER = """import os, sys, time
while True:
    for path in sys.argv[1:]:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
    time.sleep(0.001)
"""


def lock_file(path):
    return os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".lock")


def preset_names(path):
    return {p["name"] for p in read_json(path)["presets"]}


async def lock_held_elsewhere(host, bundle, checks, sessions, _shim):
    """Five saves and two reads, each read behind an edit of its file, while another process
    holds both files' locks for ever: the reads are answered from the files as they are before
    the first save fails; the saves fail together with one message naming the lock file."""
    session = EditorSession(host, bundle)
    sessions.append(session)
    held = []
    for path in (session.settings_file, session.presets_file):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        held.append(os.open(lock_file(path), os.O_RDWR | os.O_CREAT, 0o600))
        fcntl.flock(held[-1], fcntl.LOCK_EX)
    bridge = await Bridge.connect(session.bridge_url())
    saves = [{"type": "brimlet.save_user_preset", "name": f"held {i}"} for i in range(5)]
    commands = saves[:3] + [
        {"type": "brimlet.list_presets"},
        {"type": "brimlet.set_frame_rate", "frame_rate": 60},
        {"type": "brimlet.get_frame_rate"},
    ] + saves[3:]
    ids = [await bridge.send_device(command) for command in commands]
    replies = await bridge.replies(ids)
    answers = [outcome(replies[i]) for i in ids]
    arrival = [i for kind, i in bridge.order if kind == "reply" and i in ids]
    save_ids = ids[:3] + ids[6:]
    first_save_answer = min(arrival.index(i) for i in save_ids)
    checks.equal("held lock: reads answered before the first save fails",
                 [arrival.index(ids[3]) < first_save_answer,
                  arrival.index(ids[5]) < first_save_answer], [True, True])
    checks.equal("held lock: reads answer the files as they are",
                 [len(answers[3]["presets"]), answers[5]], [FACTORY_PRESETS, 30])
    save_errors = [answers[ids.index(i)] for i in save_ids]
    checks.equal("held lock: the five saves fail with one message", len(set(save_errors)), 1)
    checks.true("held lock: the message names the presets lock file",
                lock_file(session.presets_file) in save_errors[0], save_errors[0])
    checks.true("held lock: the settings change names the settings lock file",
                lock_file(session.settings_file) in str(answers[4]), str(answers[4]))
    await bridge.socket.close()
    _, _, status = session.finish()
    checks.equal("held lock: host exit status", status, 0)
    for fd in held:
        os.close(fd)


def link_files_to(shared):
    """Before a host starts: its settings.json and user_presets.json become links to the files
    in `shared` (made by the first host that links there)."""
    def link(session):
        os.makedirs(shared, exist_ok=True)
        for path, initial in ((session.settings_file, SETTINGS_TEXT),
                              (session.presets_file, EMPTY_LIBRARY)):
            target = os.path.join(shared, os.path.basename(path))
            if not os.path.exists(target):
                with open(target, "w") as f:
                    f.write(initial)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.lexists(path):
                os.remove(path)
            os.symlink(target, path)
    return link


async def linked_files(host, bundle, checks, sessions, _shim):
    """Each host's settings.json and user_presets.json are links to one pair of files."""
    shared = []
    first, second, a, b = await two_hosts(
        host, bundle, sessions,
        before_first=lambda s: (shared.append(s.path("shared")), link_files_to(shared[0])(s)),
        before_second=lambda s: link_files_to(shared[0])(s))
    await edits_from_both(a, b, checks, "linked files", first.settings_file, first.presets_file)
    checks.equal("linked files: still links",
                 [os.path.islink(p) for s in (first, second)
                  for p in (s.settings_file, s.presets_file)], [True] * 4)
    await finish_hosts(checks, "linked files", (a, b), (first, second))


def malformed_library():
    """A preset file of 20,000 presets (about 4.7 MB) that ends too soon."""
    values = {"dry_wet": 1.0, "soft_clip_enable": 1.0, "curve": 0.5, "clean_below": 0.0,
              "ceiling": 1.0, "inflate": 0.0, "inflate_enable": 0.0}
    presets = [{"id": f"user:{n}", "name": f"Preset {n}", "values": values}
               for n in range(MALFORMED_PRESETS)]
    return json.dumps({"schema_version": 2, "presets": presets}, indent=2)[:-3]


async def malformed_shared_file(host, bundle, checks, sessions, _shim):
    """Round after round the shared preset file is malformed; one host lists the presets (which
    sets the file aside) while the other saves one."""
    first, second, a, b = await two_hosts(host, bundle, sessions)
    text = malformed_library()
    os.makedirs(os.path.dirname(first.presets_file), exist_ok=True)
    for round_ in range(MALFORMED_ROUNDS):
        with open(first.presets_file, "w") as f:
            f.write(text)
        name = f"malformed round {round_}"
        listed, saved = await together([
            (a, {"type": "brimlet.list_presets"}),
            (b, {"type": "brimlet.save_user_preset", "name": name})])
        checks.true(f"malformed round {round_}: list answered", not isinstance(listed, str), listed)
        checks.true(f"malformed round {round_}: save answered ok", not isinstance(saved, str), saved)
        if not isinstance(saved, str):
            kept = os.path.exists(first.presets_file) and name in preset_names(first.presets_file)
            checks.true(f"malformed round {round_}: the save answered ok is in the file", kept)
        for aside in glob.glob(first.presets_file + ".corrupted-*"):
            os.remove(aside)
    await finish_hosts(checks, "malformed file", (a, b), (first, second))


async def lock_cleaner(host, bundle, checks, sessions, _shim):
    """A process deletes both lock files every millisecond while two hosts edit."""
    first, second, a, b = await two_hosts(host, bundle, sessions)
    os.makedirs(os.path.dirname(first.presets_file), exist_ok=True)
    cleaner = subprocess.Popen([sys.executable, "-c", CLEANER, lock_file(first.settings_file),
                                lock_file(first.presets_file)])
    try:
        await edits_from_both(a, b, checks, "lock cleaner", first.settings_file,
                              first.presets_file, preset_rounds=5)
    finally:
        cleaner.kill()
        cleaner.wait()
    await finish_hosts(checks, "lock cleaner", (a, b), (first, second))


async def flock_refused(host, bundle, checks, sessions, shim):
    """flock fails with ENOLCK on the lock files: edits are stored, and one warning names each
    folder."""
    session = EditorSession(host, bundle, extra_env={"LD_PRELOAD": shim})
    sessions.append(session)
    bridge = await Bridge.connect(session.bridge_url())
    names = [f"refused {i}" for i in range(4)]
    sends = [(bridge, {"type": "brimlet.save_user_preset", "name": n}) for n in names[:2]]
    sends += [(bridge, {"type": "brimlet.set_frame_rate", "frame_rate": 60}),
              (bridge, {"type": "brimlet.set_diagnostic_settings",
                        "crash_reporting_consent": False})]
    sends += [(bridge, {"type": "brimlet.save_user_preset", "name": n}) for n in names[2:]]
    answers = await together(sends)
    checks.equal("flock refused: errors", [x for x in answers if isinstance(x, str)], [])
    await bridge.socket.close()
    _, _, status = session.finish()
    checks.equal("flock refused: host exit status", status, 0)
    if os.path.exists(session.presets_file):
        checks.equal("flock refused: presets stored",
                      sorted(preset_names(session.presets_file) & set(names)), names)
    stored = read_json(session.settings_file)
    checks.equal("flock refused: settings stored",
                 (stored.get("frame_rate"),
                  stored.get("diagnostics", {}).get("crash_reporting_consent")),
                 (60, False))
    warnings = [line for line in session.log_text().splitlines()
                if "WARN" in line and "file locks are refused in " in line]
    for path in (session.settings_file, session.presets_file):
        folder = os.path.dirname(path)
        checks.equal(f"flock refused: warnings naming {folder}",
                     len([w for w in warnings if f"file locks are refused in {folder}:" in w]), 1)


async def answers_timed(bridge, commands):
    """Sends the device commands at once; their outcomes and the seconds each took, in sent
    order, and the order in which their replies came."""
    sent_at = time.monotonic()
    ids = [await bridge.send_device(command) for command in commands]
    wanted, got, took, order = set(ids), {}, {}, []
    while wanted - got.keys():
        message = json.loads(await asyncio.wait_for(bridge.socket.recv(), WAIT_S))
        if message.get("id") in wanted:
            got[message["id"]] = message
            took[message["id"]] = time.monotonic() - sent_at
            order.append(message["id"])
    return ([outcome(got[i]) for i in ids], [took[i] for i in ids],
            [ids.index(i) for i in order])


def one_xdg_folder(session):
    """XDG_DATA_HOME is XDG_CONFIG_HOME: both files in the settings folder."""
    session.env["XDG_DATA_HOME"] = session.env["XDG_CONFIG_HOME"]
    session.presets_file = os.path.join(os.path.dirname(session.settings_file),
                                        os.path.basename(session.presets_file))


async def one_folder_held(host, bundle, checks, sessions, _shim):
    """settings.json and user_presets.json in one folder (one XDG folder for both, or both
    linked into one dotfiles folder) while another process holds that folder's lock and the
    settings lock file, as a host stopped in the middle of a settings change does: a frame-rate
    change and three preset saves. The saves are stored and answered while the settings change
    still waits; it fails naming the settings lock file."""
    for way, before_start in (("one XDG folder", one_xdg_folder),
                              ("linked into one folder", None)):
        if before_start is None:
            dotfiles = []
            before_start = lambda s: (dotfiles.append(s.path("dotfiles")),  # noqa: E731
                                      link_files_to(dotfiles[0])(s))
        session = EditorSession(host, bundle, before_start=before_start)
        sessions.append(session)
        reached = os.path.realpath(session.settings_file)
        folder = os.path.dirname(reached)
        checks.equal(f"{way}: both files reached in one folder",
                     os.path.dirname(os.path.realpath(session.presets_file)), folder)
        held = [os.open(folder, os.O_RDONLY),
                os.open(lock_file(reached), os.O_RDWR | os.O_CREAT, 0o600)]
        for fd in held:
            fcntl.flock(fd, fcntl.LOCK_EX)
        bridge = await Bridge.connect(session.bridge_url())
        names = [f"{way} {i}" for i in range(3)]
        answers, took, order = await answers_timed(
            bridge, [{"type": "brimlet.set_frame_rate", "frame_rate": 60}] +
            [{"type": "brimlet.save_user_preset", "name": name} for name in names])
        print(f"{way}: saves answered after {', '.join(f'{t:.2f}' for t in took[1:])} s, "
              f"the settings change after {took[0]:.2f} s")
        checks.equal(f"{way}: save errors", [a for a in answers[1:] if isinstance(a, str)], [])
        stored = preset_names(session.presets_file) if os.path.exists(session.presets_file) \
            else set()
        checks.equal(f"{way}: saves stored", sorted(stored & set(names)), names)
        checks.equal(f"{way}: saves answered before the settings change", order[-1], 0)
        checks.true(f"{way}: the settings change fails naming the lock held",
                    isinstance(answers[0], str) and
                    f"{lock_file(reached)}: another process kept the file locked" in answers[0],
                    str(answers[0]))
        await bridge.socket.close()
        _, _, status = session.finish()
        checks.equal(f"{way}: host exit status", status, 0)
        for fd in held:
            os.close(fd)


CASES = {
    "one_folder_held": one_folder_held,
    "lock_held_elsewhere": lock_held_elsewhere,
    "linked_files": linked_files,
    "malformed_shared_file": malformed_shared_file,
    "lock_cleaner": lock_cleaner,
    "flock_refused": flock_refused,
}


def main():
    host, bundle, case = sys.argv[1], sys.argv[2], sys.argv[3]
    shim = sys.argv[4] if len(sys.argv) > 4 else None
    checks = Checks()
    sessions = []
    return run_checks(CASES[case](host, bundle, checks, sessions, shim), checks, sessions,
                      f"all {case} checks passed")


if __name__ == "__main__":
    sys.exit(main())
