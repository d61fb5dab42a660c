"""What closing the editor and quitting the host cost beside slow device jobs, with the real
bundle in the test host: (a) a support file whose system tool (a coredumpctl first on PATH)
never answers, (b) ten preset saves queued behind a lock that this script holds. For each it
prints the time from the editor's destroy to the host's answer to "value 0", the time from
"quit" to the host's end, and the longest turn of the host's loop over the run (the test
host's --longest-turn).

Run on a display (scripts/with_display.sh), from the source tree:

    bash scripts/with_display.sh /usr/bin/python3 bench/closing/closing_cost.py \\
        --host build/release/tools/clap_test_host/clap-test-host \\
        --bundle build/release/products/brimlet_pro/brimlet_plugin/brimlet_pro.clap
"""
import argparse
import asyncio
import fcntl
import os
import shutil
import sys
import time

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "products",
                     "brimlet_pro", "brimlet_plugin", "tests")
sys.path.insert(0, TESTS)
from closing_checks import SLOW_TOOL, answer_after_destroy, holds_open, with_tool  # noqa: E402
from editor_session import Bridge, EditorSession  # noqa: E402

SAVES = 10


async def one_round(host, bundle, case):
    session = EditorSession(os.path.abspath(host), os.path.abspath(bundle), audio=False,
                            extra_args=["--longest-turn"],
                            before_start=with_tool(SLOW_TOOL) if case == "tool" else None)
    lock = None
    try:
        bridge = await Bridge.connect(session.bridge_url())
        if case == "tool":
            await bridge.send_device({"type": "brimlet.generate_support_file"})
            started = session.path("tools", "started")
            session.wait_for("the slow tool", lambda: os.path.exists(started))
        else:
            folder = os.path.dirname(session.presets_file)
            os.makedirs(folder, exist_ok=True)
            lock_path = os.path.join(folder, ".user_presets.json.lock")
            lock = os.open(lock_path, os.O_RDWR | os.O_CREAT, 0o600)
            fcntl.flock(lock, fcntl.LOCK_EX)
            for i in range(SAVES):
                await bridge.send_device({"type": "brimlet.save_user_preset", "name": f"p{i}"})
            session.wait_for("a save waiting", lambda: holds_open(session.host.pid, lock_path))
        begun = time.monotonic()
        answer_after_destroy(session)
        answered = time.monotonic() - begun
        begun = time.monotonic()
        session.command("quit")
        session.host.wait(120)
        ended = time.monotonic() - begun
        out, _, _ = session.finish()
        longest = [line for line in out.splitlines() if line.startswith("longest host turn")]
        return answered, ended, longest[0] if longest else "(no turn reported)"
    finally:
        if lock is not None:
            os.close(lock)
        session.finish()
        shutil.rmtree(session.scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    for case, title in (("tool", "support file, system tool that never answers"),
                        ("saves", f"{SAVES} saves behind another process's lock")):
        for _ in range(args.rounds):
            answered, ended, longest = asyncio.run(one_round(args.host, args.bundle, case))
            print(f"{title}: destroy to answer {answered * 1000:.0f} ms, quit to end "
                  f"{ended:.2f} s, {longest}")


if __name__ == "__main__":
    main()
