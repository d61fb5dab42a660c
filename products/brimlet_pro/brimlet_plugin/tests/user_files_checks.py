"""The user's files with the real bundle, under a virtual display. Two hosts of one user (two
hosts open, or a host that runs each plug-in in a process of its own) share one config and one
data folder, and a browser on each editor's bridge sends edits to both at the same moment:
every edit answered ok is in its file. Then what may stand at the files' names (a FIFO, a
folder), put there before the host starts or while its editor runs: the editor opens, reads
answer the defaults or an empty library, changes fail naming the file, the file stays, and quit
ends the host. Usage: user_files_checks.py CLAP_TEST_HOST BUNDLE"""
import asyncio
import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import Bridge, Checks, EditorSession  # noqa: E402

FACTORY_PRESETS = 9
PRESET_ROUNDS = 3
SAVES_EACH = 6
CONSENT_ROUNDS = 5
FRAME_RATE_CHANGES = 20
PAGE_RENDERED = "DEBUG quorvane_plugin_diagnostics::page] page rendered instance=1 "
UNUSABLE = ("[INTERNAL] Failed to save {what}: {path}: the file there cannot be read and is "
            "left as it is: {kind}, not a regular file")
SETTINGS = "Brimlet global settings"
PRESETS = "Brimlet Pro user presets"


def outcome(reply):
    """The result's JSON, or the error text."""
    if "error" in reply:
        return reply["error"]
    return reply["result"]["result"]


async def together(sends):
    """Sends (bridge, command) in this order without waiting, then takes every reply: the
    replies' outcomes in sent order."""
    sent = [(bridge, await bridge.send_device(command)) for bridge, command in sends]
    bridges = list({id(b): b for b, _ in sent}.values())
    got = {}
    for replies in await asyncio.gather(
            *(b.replies([i for s, i in sent if s is b]) for b in bridges)):
        got.update(replies)
    return [outcome(got[i]) for _, i in sent]


def read_json(path):
    with open(path) as f:
        return json.load(f)


async def edits_from_both(a, b, checks, label, settings_file, presets_file,
                          preset_rounds=PRESET_ROUNDS, consent_rounds=CONSENT_ROUNDS):
    """Two hosts' editors (bridges `a` and `b`) edit the same presets and settings at the same
    moment: every edit answered ok must be in the files, read at `settings_file` and
    `presets_file`. Preset saves (the rounds' names are new each call) first, then a
    crash-report opt-out in one host amid frame-rate changes from the other."""
    names_before = {p["name"] for p in read_json(presets_file)["presets"]} \
        if os.path.exists(presets_file) else set()
    for round_ in range(preset_rounds):
        names = {bridge: [f"{label} round {round_} {tag} {i}" for i in range(SAVES_EACH)]
                 for bridge, tag in ((a, "a"), (b, "b"))}
        sends = [(bridge, {"type": "brimlet.save_user_preset", "name": names[bridge][i]})
                 for i in range(SAVES_EACH) for bridge in (a, b)]
        answers = await together(sends)
        checks.equal(f"{label}: preset round {round_} errors",
                     [x for x in answers if isinstance(x, str)], [])
        answered_ok = [command["name"] for (_, command), answer in zip(sends, answers)
                       if not isinstance(answer, str)]
        stored = {p["name"] for p in read_json(presets_file)["presets"]}
        checks.equal(f"{label}: preset round {round_} saves answered ok but lost",
                     sorted(n for n in answered_ok if n not in stored), [])
    checks.equal(f"{label}: presets kept",
                 len({p["name"] for p in read_json(presets_file)["presets"]} - names_before),
                 preset_rounds * 2 * SAVES_EACH)

    for round_ in range(consent_rounds):
        consent = await together([(a, {"type": "brimlet.set_diagnostic_settings",
                                       "crash_reporting_consent": True})])
        checks.equal(f"{label}: consent round {round_} granted", consent,
                     [{"crash_reporting_consent": True}])
        sends = []
        for i in range(FRAME_RATE_CHANGES):
            sends.append((b, {"type": "brimlet.set_frame_rate",
                              "frame_rate": 60 if i % 2 else 30}))
            if i == FRAME_RATE_CHANGES // 2:
                sends.append((a, {"type": "brimlet.set_diagnostic_settings",
                                  "crash_reporting_consent": False}))
        answers = await together(sends)
        checks.equal(f"{label}: consent round {round_} errors",
                     [x for x in answers if isinstance(x, str)], [])
        stored = read_json(settings_file)
        checks.equal(f"{label}: consent round {round_} stored",
                     (stored["diagnostics"]["crash_reporting_consent"], stored["frame_rate"],
                      stored.get("enable_gui_bridge")), (False, 60, True))


async def two_hosts(host, bundle, sessions, before_first=None, before_second=None):
    """Two hosts; the second shares the first's folders unless `before_second` gives it files
    of its own. Their editors' bridges."""
    first = EditorSession(host, bundle, before_start=before_first)
    sessions.append(first)
    second = EditorSession(host, bundle, before_start=before_second,
                           sharing=None if before_second else first)
    sessions.append(second)
    return (first, second, await Bridge.connect(first.bridge_url()),
            await Bridge.connect(second.bridge_url()))


async def finish_hosts(checks, label, bridges, sessions):
    """Closes the bridges, then quits the hosts: each one's exit status is a check."""
    for bridge in bridges:
        await bridge.socket.close()
    for session in sessions:
        _, _, status = session.finish()
        checks.equal(f"{label}: host exit status", status, 0)


async def shared_folders(host, bundle, checks, sessions):
    first, second, a, b = await two_hosts(host, bundle, sessions)
    await edits_from_both(a, b, checks, "shared folders", first.settings_file, first.presets_file)
    await finish_hosts(checks, "shared folders", (a, b), (first, second))


def make(kind, path):
    if os.path.lexists(path):
        os.remove(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "a FIFO":
        os.mkfifo(path, 0o600)
    else:
        os.mkdir(path)


def still(kind, path):
    mode = os.lstat(path).st_mode
    return stat.S_ISFIFO(mode) if kind == "a FIFO" else stat.S_ISDIR(mode)


async def unusable_files(host, bundle, kind, checks, sessions):
    """`kind` at both files' names, first before the host starts, then while the editor runs."""
    # At start: with settings.json unusable the bridge stays off (its switch is in that file);
    # the editor still opens and the host quits.
    session = EditorSession(host, bundle, before_start=lambda s: [
        make(kind, s.settings_file), make(kind, s.presets_file)])
    sessions.append(session)
    try:
        session.wait_for_log(PAGE_RENDERED)
    finally:
        out, _, status = session.finish()
    checks.equal(f"{kind} at start: host", (status, "gui.create x11" in out.splitlines()), (0, True))
    checks.equal(f"{kind} at start: files stay",
                 (still(kind, session.settings_file), still(kind, session.presets_file)),
                 (True, True))

    # At start, the presets only; then settings.json as well while the editor runs.
    session = EditorSession(host, bundle, before_start=lambda s: make(kind, s.presets_file))
    sessions.append(session)
    try:
        bridge = await Bridge.connect(session.bridge_url())
        preset_refusal = UNUSABLE.format(what=PRESETS, path=session.presets_file, kind=kind)
        settings_refusal = UNUSABLE.format(what=SETTINGS, path=session.settings_file, kind=kind)
        for moment in ("at start", "while running"):
            if moment == "while running":
                make(kind, session.settings_file)
            answers = await together([
                (bridge, {"type": "brimlet.list_presets"}),
                (bridge, {"type": "brimlet.save_user_preset", "name": "Mine"}),
            ])
            checks.equal(f"{kind} {moment}: presets",
                         [len(answers[0]["presets"]), answers[1]],
                         [FACTORY_PRESETS, preset_refusal])
            if moment == "while running":
                answers = await together([
                    (bridge, {"type": "brimlet.get_frame_rate"}),
                    (bridge, {"type": "brimlet.set_frame_rate", "frame_rate": 60}),
                    (bridge, {"type": "brimlet.set_diagnostic_settings",
                              "crash_reporting_consent": False}),
                ])
                checks.equal(f"{kind} {moment}: settings", answers,
                             [30, settings_refusal, settings_refusal])
        await bridge.socket.close()
    finally:
        _, _, status = session.finish()
    checks.equal(f"{kind} while running: host exit status", status, 0)
    checks.equal(f"{kind} while running: files stay",
                 (still(kind, session.settings_file), still(kind, session.presets_file)),
                 (True, True))


def main():
    host, bundle = sys.argv[1], sys.argv[2]
    checks = Checks()
    sessions = []

    async def run():
        await shared_folders(host, bundle, checks, sessions)
        for kind in ("a FIFO", "a folder"):
            await unusable_files(host, bundle, kind, checks, sessions)
    return run_checks(run(), checks, sessions, "all user file checks passed")


def run_checks(checks_run, checks, sessions, passed):
    """Runs the coroutine `checks_run`, ends every host left running and reports: each failed
    check with the scratch folders kept (status 1), or `passed` with them removed (status 0)."""
    try:
        asyncio.run(checks_run)
    except Exception as error:  # the report below names it with everything else
        checks.failures.append(f"stopped: {type(error).__name__}: {error}")
    finally:
        for session in sessions:
            session.finish()
    return checks.report(sessions, passed)


if __name__ == "__main__":
    sys.exit(main())
