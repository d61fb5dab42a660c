"""What an open editor costs: CPU time of the test host and all its child processes (the web
view's web and network processes included) with the editor shown at the page's frame rate while
the plug-in processes a looped test signal, against the same with the editor hidden (the audio
alone); and the time from the host's show to the first frame in which the page has painted.

Run on a display (scripts/with_display.sh), from the build tree's tools:

    bash scripts/with_display.sh python3 bench/editor_page/editor_cost.py \\
        --host build/release/tools/clap_test_host/clap-test-host \\
        --bundle build/release/products/brimlet_pro/brimlet_plugin/brimlet_pro.clap

The figures are percent of one core, averaged over each phase.
"""
import argparse
import json
import os
import shutil
import queue
import subprocess
import tempfile
import threading
import time

TICKS = os.sysconf('SC_CLK_TCK')


def descendants(root):
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat', encoding='utf-8') as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(root):
    """User and system time of `root` and every process below it, in seconds, by process name
    (the host, WebKitWebProcess, WebKitNetworkProcess)."""
    by_name = {}
    for pid in descendants(root):
        try:
            with open(f'/proc/{pid}/stat', encoding='utf-8') as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index('(') + 1:text.rindex(')')]
        fields = text.rsplit(')', 1)[1].split()
        by_name[name] = by_name.get(name, 0) + (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
    return by_name


def measure(root, seconds):
    """Percent of one core over `seconds`: the total and by process name."""
    start_cpu, start = cpu_seconds(root), time.monotonic()
    time.sleep(seconds)
    end_cpu, elapsed = cpu_seconds(root), time.monotonic() - start
    by_name = {name: 100 * (used - start_cpu.get(name, 0)) / elapsed for name, used in end_cpu.items()}
    return sum(by_name.values()), by_name


class Host:
    def __init__(self, args, env):
        # Line-buffered, so that each answer arrives when the host writes it.
        self.process = subprocess.Popen(['stdbuf', '-oL', args.host, 'editor', args.bundle, '--audio', 'signal'],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic(), line.rstrip('\n')))

    def send(self, command):
        self.process.stdin.write(command + '\n')
        self.process.stdin.flush()

    def wait_for(self, prefix, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                at, line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return at, line
        raise RuntimeError(f'the host never said {prefix}')


def page_painted(path):
    """Whether the screenshot shows the page itself: its panels, meters and texts give many
    colours, where the host's window, the editor host's own window and the web view's empty
    frame before the page's first paint are each one flat colour."""
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return len({rgb[i:i + 3] for i in range(0, len(rgb) - 2, 3 * 97)}) > 16


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--bundle', required=True)
    parser.add_argument('--seconds', type=float, default=10)
    parser.add_argument('--frame-rate', type=int, choices=(30, 60), default=60)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='editor-cost-')
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, 'config'),
               XDG_DATA_HOME=os.path.join(work, 'data'), XDG_CACHE_HOME=os.path.join(work, 'cache'))
    # The editor at the frame rate asked for (60 unless told); the crash-report question
    # answered, so that it does not sit over the page.
    settings = os.path.join(work, 'config', 'Quorvane', 'Brimlet Pro')
    os.makedirs(settings)
    with open(os.path.join(settings, 'settings.json'), 'w', encoding='utf-8') as f:
        json.dump({'schema_version': 5, 'frame_rate': args.frame_rate, 'diagnostics': {'crash_reporting_consent': False}}, f)

    host = Host(args, env)
    shown, _ = host.wait_for('gui.show')
    # First paint: screenshots in a row until one shows the page (not only the web view's
    # empty white frame, which comes first).
    first_paint = None
    last_blank = 0.0
    for i in range(400):
        shot = os.path.join(work, f'shot{i % 2}.png')
        host.send(f'screenshot {shot}')
        at, _ = host.wait_for('screenshot ')
        if page_painted(shot):
            first_paint = at - shown
            break
        last_blank = at - shown
    time.sleep(3)  # the page settles, the meters run
    shown_cpu, shown_by_name = measure(host.process.pid, args.seconds)
    host.send('hide')
    host.wait_for('gui.hide')
    time.sleep(2)
    hidden_cpu, hidden_by_name = measure(host.process.pid, args.seconds)
    host.send('quit')
    host.process.wait(timeout=30)
    shutil.rmtree(work, ignore_errors=True)

    # A screenshot takes a while: the page first showed between the last one without it and the
    # first one with it.
    print(f'time to first paint after show: {first_paint * 1000:.0f} ms '
          f'(the screenshot before it, without the page: {last_blank * 1000:.0f} ms)' if first_paint is not None
          else 'the page never painted')
    print(f'editor shown at {args.frame_rate} frames a second, audio running: {shown_cpu:.1f} % of one core')
    print(f'editor hidden, audio running: {hidden_cpu:.1f} % of one core')
    print(f'the open editor beyond the audio: {shown_cpu - hidden_cpu:.1f} % of one core')
    for name, used in sorted(shown_by_name.items(), key=lambda item: -item[1]):
        print(f'  of which {name}: {used - hidden_by_name.get(name, 0):.1f} %')


if __name__ == '__main__':
    main()
