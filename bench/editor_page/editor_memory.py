"""What the open editor keeps in memory over time: the resident size (RSS) and the proportional
size (PSS: shared pages divided among the processes that map them) of WebKit's web process, and
the PSS of the editor host and of the test host, sampled while the page draws meters that move
with the plug-in's looped test signal.

Run on a display (scripts/with_display.sh), from the build tree's tools:

    bash scripts/with_display.sh python3 bench/editor_page/editor_memory.py \\
        --host build/release/tools/clap_test_host/clap-test-host \\
        --bundle build/release/products/brimlet_pro/brimlet_plugin/brimlet_pro.clap \\
        --minutes 20

It prints one row per sample and at the end the web process's RSS after the first minute, the
largest after that and the last. `--env NAME=VALUE` sets a variable for the host and the
processes below it (a JavaScriptCore option such as JSC_useGenerationalGC=1, to compare).
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

from editor_cost import Host, bench_environment, descendants

# The processes followed, by the name /proc gives them (cut to 15 characters).
FOLLOWED = {'WebKitWebProces': 'web', 'editor-host': 'editor host'}


def process_name(pid):
    try:
        with open(f'/proc/{pid}/stat', encoding='utf-8') as f:
            text = f.read()
    except OSError:
        return None
    return text[text.index('(') + 1:text.rindex(')')]


def sizes_mb(pid):
    """(RSS, PSS) of one process in MB, from smaps_rollup; (0, 0) when it is gone."""
    values = {}
    try:
        with open(f'/proc/{pid}/smaps_rollup', encoding='utf-8') as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ('Rss:', 'Pss:'):
                    values[parts[0][:-1]] = int(parts[1]) / 1024
    except OSError:
        pass
    return values.get('Rss', 0.0), values.get('Pss', 0.0)


def sample(root):
    """{label: (RSS, PSS)} of the test host, the editor host and the web process."""
    found = {'host': sizes_mb(root)}
    for pid in descendants(root):
        label = FOLLOWED.get(process_name(pid))
        if label:
            found[label] = sizes_mb(pid)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--bundle', required=True)
    parser.add_argument('--minutes', type=float, default=20)
    parser.add_argument('--every', type=float, default=30, help='seconds between samples')
    parser.add_argument('--frame-rate', type=int, choices=(30, 60), default=60)
    parser.add_argument('--env', action='append', default=[], metavar='NAME=VALUE')
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='editor-memory-')
    env = bench_environment(work, args.frame_rate)
    env.update(item.split('=', 1) for item in args.env)
    host = Host(args, env)
    try:
        host.wait_for('gui.show')
        if not host.rendered.wait(timeout=60):
            raise RuntimeError('the page never reported that it rendered')
        start = time.monotonic()
        rows = []
        print('minutes  web RSS  web PSS  editor host PSS  host PSS  (MB)', flush=True)
        while True:
            minutes = (time.monotonic() - start) / 60
            sizes = sample(host.process.pid)
            web = sizes.get('web', (0, 0))
            rows.append((minutes, web[0]))
            print(f'{minutes:7.1f}  {web[0]:7.1f}  {web[1]:7.1f}  {sizes.get("editor host", (0, 0))[1]:15.1f}'
                  f'  {sizes["host"][1]:8.1f}', flush=True)
            if minutes >= args.minutes:
                break
            time.sleep(max(0.0, start + len(rows) * args.every - time.monotonic()))
        after_first = [rss for minutes, rss in rows if minutes >= 1]
        if after_first:
            print(f'web process RSS after the first minute {after_first[0]:.1f} MB, largest after it '
                  f'{max(after_first):.1f} MB (+{max(after_first) - after_first[0]:.1f}), last {after_first[-1]:.1f} MB')
    finally:
        if host.process.poll() is None:
            host.send('quit')
            try:
                host.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                host.process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
