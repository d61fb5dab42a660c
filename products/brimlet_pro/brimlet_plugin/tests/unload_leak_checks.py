"""Unloading the bundle leaves nothing of it on the heap, also after the work that fills the
plug-in's process-wide tables: a host with a leak checker opens the real bundle's editor on a
virtual display, a browser on the bridge makes a settings change, a preset save and a Help
request, and the host quits: it destroys the plug-in, deinits the entry and closes the bundle,
which then leaves the process (--unmap-on-close, as in hosts that scan plug-ins in their own
process). What the bundle still held is then unreachable, and the leak checker at the host's
exit reports it. Usage: unload_leak_checks.py CLAP_TEST_HOST BUNDLE LEAK_CHECKED_HOST"""
import asyncio
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import Bridge, Checks, EditorSession  # noqa: E402

WORK = (
    ("settings change", {"type": "brimlet.set_frame_rate", "frame_rate": 60}),
    ("preset save", {"type": "brimlet.save_user_preset", "name": "kept"}),
    ("Help request", {"type": "brimlet.open_help_document", "locale": "en",
                      "section": "ceiling"}),
)


def leak_lines(err):
    """The leak checker's report: its error line, each leak and the summary."""
    return [line.strip() for line in err.splitlines()
            if "LeakSanitizer" in line or "leak of" in line]


async def used_and_unloaded(leak_checked_host, bundle, checks, sessions):
    session = EditorSession(leak_checked_host, bundle, ["--unmap-on-close"], audio=False,
                            extra_env={"BROWSER": "true"})
    sessions.append(session)
    try:
        bridge = await Bridge.connect(session.bridge_url())
        for what, command in WORK:
            reply = json.loads(await bridge.device(command))
            checks.true(f"{what} answered", "result" in reply, str(reply))
        await bridge.socket.close()
    finally:
        _, err, status = session.finish()
    checks.equal("left on the heap after the unload", leak_lines(err), [])
    checks.equal("host exit status", status, 0)


def main():
    bundle, leak_checked_host = sys.argv[2], sys.argv[3]
    checks = Checks()
    sessions = []
    try:
        asyncio.run(used_and_unloaded(leak_checked_host, bundle, checks, sessions))
    except Exception as error:  # the report below names it with everything else
        checks.failures.append(f"stopped: {type(error).__name__}: {error}")
    return checks.report(sessions, "the bundle left nothing on the heap after its unload")


if __name__ == "__main__":
    sys.exit(main())
