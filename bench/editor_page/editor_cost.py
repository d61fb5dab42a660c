"""What an open editor costs: CPU time of the test host and all its child processes (the web
view's web and network processes included) with the editor shown at the page's frame rate,
against the same with the editor hidden, each with the plug-in processing nothing, processing
looped silence and processing a looped test signal (one host process each), split by process,
with the wake-ups of each process (its threads' voluntary context switches) a second; the time
from the host's show to the first frame in which the page has painted, and to the finished page
(the page's own report that every control shows its value), for the first editor of the display
session and for each later host; and the longest turn of the host's main loop over the run (the
test host's --longest-turn).

Run on a display (scripts/with_display.sh), from the build tree's tools:

    bash scripts/with_display.sh python3 bench/editor_page/editor_cost.py \\
        --host build/release/tools/clap_test_host/clap-test-host \\
        --bundle build/release/products/brimlet_pro/brimlet_plugin/brimlet_pro.clap

The figures are percent of one core, averaged over each phase. --only NAME measures one of the
three cases (none, silence, signal); --page-runs N times N more editors (each a new host process,
no audio) after the measured ones.
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import queue
import re
import subprocess
import tempfile
import threading
import time
import wave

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


def wake_ups(root):
    """The voluntary context switches of every thread of `root` and every process below it, by
    thread and with its process's name: each is a wait that ended, a wake-up of that thread."""
    threads = {}
    for pid in descendants(root):
        try:
            with open(f'/proc/{pid}/comm', encoding='utf-8') as f:
                name = f.read().strip()
            tids = os.listdir(f'/proc/{pid}/task')
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f'/proc/{pid}/task/{tid}/status', encoding='utf-8') as f:
                    for line in f:
                        if line.startswith('voluntary_ctxt_switches:'):
                            threads[int(tid)] = (name, int(line.split()[1]))
            except OSError:
                continue
    return threads


def measure(root, seconds):
    """Percent of one core over `seconds` and wake-ups a second: the total CPU, and both by
    process name."""
    start_cpu, start_wakes, start = cpu_seconds(root), wake_ups(root), time.monotonic()
    time.sleep(seconds)
    end_cpu, end_wakes, elapsed = cpu_seconds(root), wake_ups(root), time.monotonic() - start
    by_name = {name: 100 * (used - start_cpu.get(name, 0)) / elapsed for name, used in end_cpu.items()}
    # Threads that ended meanwhile are not counted; those that began count from 0.
    wakes = {}
    for tid, (name, count) in end_wakes.items():
        wakes[name] = wakes.get(name, 0) + (count - start_wakes.get(tid, (name, 0))[1]) / elapsed
    return sum(by_name.values()), by_name, wakes


# The page's report that it has rendered with every control showing its value, as the plug-in
# logs it (to its log file and to standard error).
PAGE_RENDERED = 'page rendered'


class Host:
    def __init__(self, args, env, audio=None):
        # Line-buffered, so that each answer arrives when the host writes it.
        self.process = subprocess.Popen(['stdbuf', '-oL', args.host, 'editor', args.bundle, '--longest-turn']
                                        + (['--audio', audio] if audio else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        self.rendered = threading.Event()
        self.rendered_at = None
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic(), line.rstrip('\n')))

    def _read_log(self):
        # Read to its end, so that the plug-in's log never fills the pipe.
        for line in self.process.stderr:
            if not self.rendered.is_set() and PAGE_RENDERED in line:
                self.rendered_at = time.monotonic()
                self.rendered.set()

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


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class WindowPixels:
    """Reads the host's window straight from the X server. The host's own screenshot command
    would not do for timing the first paint: it encodes a PNG on the host's thread, the thread
    that also answers the page's requests for its files, and so held back the very paint it
    was timing (by 0.1 to 0.4 s here)."""

    def __init__(self, window, width, height):
        self.x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A failed read (the window not yet viewable) is an error event, which would otherwise
        # end this process.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore_errors = handler_type(lambda display, event: 0)
        self.x11.XSetErrorHandler(self.ignore_errors)
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError('no X display')
        self.window, self.width, self.height = window, width, height

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def colours(self):
        """The number of colours among every 97th pixel, or 0 when the window cannot be read."""
        image = self.x11.XGetImage(self.display, self.window, 0, 0, self.width, self.height,
                                   0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            return 0
        try:
            info = image.contents
            if info.bits_per_pixel != 32:
                raise RuntimeError(f'a {info.bits_per_pixel}-bit display')
            if info.bytes_per_line != 4 * self.width:
                raise RuntimeError('padded rows')
            pixels = memoryview(ctypes.string_at(info.data, 4 * self.width * self.height)).cast('I')
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)
        # The byte above the 24 colour bits means nothing on a 24-bit display.
        seen = {pixel & 0xFFFFFF for pixel in set(pixels[::97])}
        return len(seen)


def page_painted(colours):
    """Whether the window shows the page itself: its panels, meters and texts give many
    colours, where the host's window, the editor host's own window and the web view's empty
    frame before the page's first paint are each one flat colour."""
    return colours > 16


def time_page(host):
    """From the host's show to the first read of its window that shows the page (not only the
    window's flat background before it), with the last read before it; and to the page's report
    that every control shows its value (its start-up answers are all in and drawn), which the
    plug-in logs as it arrives."""
    _, line = host.wait_for('window ')
    window, width, height = (int(v) for v in re.match(r'window (\d+) (\d+)x(\d+)', line).groups())
    pixels = WindowPixels(window, width, height)
    shown, _ = host.wait_for('gui.show')
    first_paint = None
    last_blank = 0.0
    try:
        while time.monotonic() - shown < 20:
            colours = pixels.colours()
            at = time.monotonic()
            if page_painted(colours):
                first_paint = (at - shown, last_blank)
                break
            last_blank = at - shown
            time.sleep(0.002)
    finally:
        pixels.close()
    finished = host.rendered_at - shown if host.rendered.wait(timeout=20) else None
    return first_paint, finished


def quit_host(host):
    """Ends the host; the longest turn of its main loop over the run, in ms."""
    host.send('quit')
    _, line = host.wait_for('longest host turn ')
    host.process.wait(timeout=30)
    return int(re.match(r'longest host turn (\d+) ms', line).group(1))


def describe(page):
    # The page first showed between the last read without it and the first one with it.
    first_paint, finished = page
    if first_paint is None:
        painted = 'the page never painted'
    else:
        painted, before = first_paint
        painted = f'{painted * 1000:.0f} ms (the read before it, without the page: {before * 1000:.0f} ms)'
    done = 'never reported' if finished is None else f'{finished * 1000:.0f} ms'
    return f'first paint {painted}; finished page {done}'


def bench_environment(work, frame_rate):
    """The environment of a bench's host: its user folders in `work`, the page's report logged,
    and settings for an editor at `frame_rate` whose crash-report question is answered, so that
    it does not sit over the page."""
    # The plug-in logs the page's report at debug level; its log files stay in the bench's folder.
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, 'config'),
               XDG_DATA_HOME=os.path.join(work, 'data'), XDG_CACHE_HOME=os.path.join(work, 'cache'),
               ZORV_LOG='info,quorvane_plugin_diagnostics::page=debug', ZORV_LOG_DIR=os.path.join(work, 'logs'))
    settings = os.path.join(work, 'config', 'Quorvane', 'Brimlet Pro')
    os.makedirs(settings)
    with open(os.path.join(settings, 'settings.json'), 'w', encoding='utf-8') as f:
        json.dump({'schema_version': 5, 'frame_rate': frame_rate, 'diagnostics': {'crash_reporting_consent': False}}, f)
    return env


def silent_file(path, seconds=2):
    """A stereo file of digital silence at 48 kHz, for the host to loop."""
    with wave.open(path, 'wb') as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(48000)
        f.writeframes(bytes(4 * 48000 * seconds))
    return path


def measure_case(args, env, audio):
    """One host process with `audio`: its page's times, the editor shown, then hidden, and the
    longest turn of its loop."""
    host = Host(args, env, audio)
    page = time_page(host)
    time.sleep(3)  # the page settles, the meters run
    shown = measure(host.process.pid, args.seconds)
    host.send('hide')
    host.wait_for('gui.hide')
    time.sleep(2)
    hidden = measure(host.process.pid, args.seconds)
    return page, shown, hidden, quit_host(host)


def report_case(what, shown, hidden):
    (shown_cpu, shown_by_name, shown_wakes), (hidden_cpu, hidden_by_name, hidden_wakes) = shown, hidden
    print(f'{what}: editor shown {shown_cpu:.1f} %, hidden {hidden_cpu:.1f} %, '
          f'the open editor beyond the hidden one {shown_cpu - hidden_cpu:.1f} % of one core')
    for name in sorted(shown_by_name, key=lambda n: -(shown_by_name[n] - hidden_by_name.get(n, 0))):
        print(f'  of which {name}: {shown_by_name[name] - hidden_by_name.get(name, 0):.1f} % '
              f'(wake-ups a second: {shown_wakes.get(name, 0):.0f} shown, {hidden_wakes.get(name, 0):.0f} hidden)')


CASES = {'none': 'nothing processed', 'silence': 'looped silence', 'signal': 'the test signal looping'}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--bundle', required=True)
    parser.add_argument('--seconds', type=float, default=10)
    parser.add_argument('--frame-rate', type=int, choices=(30, 60), default=60)
    parser.add_argument('--only', choices=tuple(CASES))
    parser.add_argument('--page-runs', type=int, default=0)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='editor-cost-')
    env = bench_environment(work, args.frame_rate)
    audio = {'none': None, 'silence': silent_file(os.path.join(work, 'silence.wav')), 'signal': 'signal'}

    # The first editor of a new X and D-Bus session also starts what a desktop session has
    # running already (the accessibility bus and its registry, which the first web page asks
    # for): it is timed on its own, and the figures below come from later host processes, whose
    # editors open as one does on a desktop.
    first_host = Host(args, env)
    session_page = time_page(first_host)
    session_longest_turn = quit_host(first_host)

    results = {case: measure_case(args, env, audio[case]) for case in CASES if args.only in (None, case)}
    pages = [page for page, _, _, _ in results.values()]
    for _ in range(args.page_runs):
        host = Host(args, env)
        pages.append(time_page(host))
        quit_host(host)
    shutil.rmtree(work, ignore_errors=True)

    for page in pages:
        print(f'after show: {describe(page)}')
    print(f'the same for the first editor of the display session: {describe(session_page)}')
    turns = ', '.join(f'{turn} ms ({CASES[case]})' for case, (_, _, _, turn) in results.items())
    print(f'longest host turn: {turns} (the first editor of the session: {session_longest_turn} ms)')
    print(f'editor at {args.frame_rate} frames a second:')
    for case, (_, shown, hidden, _) in results.items():
        report_case(CASES[case], shown, hidden)


if __name__ == '__main__':
    main()
