"""The editor page in headless Chromium, driving the real plug-in through its browser bridge.

The test host opens the plug-in's editor with audio running (under a virtual X server); the
plug-in's settings enable the bridge, whose connection file names the WebSocket address with its
token. The page is served from resources/editor by a small static server and opened with
?bridge=<that address>. Then: a drag on the Ceiling knob reaches the plug-in (read back through
the host), a host-side change of Clean Below reaches the page, a screenshot of the page shows
the layout, the curve and moving meters, and at the smallest size in German no text is cut.

    editor_bridge_test.py --host clap-test-host --bundle brimlet_pro.clap [--keep DIR]
"""
import argparse
import glob
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Chromium  # noqa: E402
from static_server import serve  # noqa: E402

WIDTH, HEIGHT = 1151, 658
BACKGROUND = (0x15, 0x17, 0x1b)
ACCENT = (0x4f, 0xc3, 0xf7)
CEILING_ID, CLEAN_BELOW_ID = 5, 4


class Host:
    """clap-test-host in editor mode, commanded line by line; its output read on a thread."""

    def __init__(self, host, bundle, env):
        # Line-buffered: the host's output goes to a pipe, and each line is an answer awaited here.
        self.process = subprocess.Popen(['stdbuf', '-oL', host, 'editor', bundle, '--audio', 'signal'], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append), daemon=True).start()

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink(line.rstrip('\n'))

    def send(self, command):
        self.process.stdin.write(command + '\n')
        self.process.stdin.flush()

    def expect(self, predicate, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                if self.process.poll() is not None:
                    break
                continue
            if predicate(line):
                return line
        raise AssertionError(f'the host never said {what}; its errors: {self.errors}')

    def value(self, param_id):
        self.send(f'value {param_id}')
        line = self.expect(lambda l: l.startswith(f'param {param_id} '), f'the value of {param_id}')
        return float(line.split()[2])

    def quit(self):
        if self.process.poll() is None:
            self.send('quit')
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def scratch_environment(work):
    env = dict(os.environ)
    for name in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'TMPDIR'):
        folder = os.path.join(work, name.lower())
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env[name] = folder
    env.pop('XDG_RUNTIME_DIR', None)
    settings = os.path.join(env['XDG_CONFIG_HOME'], 'Quorvane', 'Brimlet Pro')
    os.makedirs(settings)
    with open(os.path.join(settings, 'settings.json'), 'w', encoding='utf-8') as f:
        json.dump({'schema_version': 5, 'enable_gui_bridge': True}, f)
    return env


def bridge_url(env, timeout=30):
    pattern = os.path.join(env['TMPDIR'], 'quorvane_gui_bridge', '*.json')
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for path in glob.glob(pattern):
            try:
                with open(path, encoding='utf-8') as f:
                    return json.load(f)['url']
            except (OSError, ValueError, KeyError):
                pass  # still being written
        time.sleep(0.1)
    raise AssertionError(f'no bridge connection file matching {pattern}')


def pixels(png, work):
    """(width, height, rgb bytes) of a PNG, decoded by ImageMagick."""
    path = os.path.join(work, 'decode.png')
    with open(path, 'wb') as f:
        f.write(png)
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True)
    width, height = map(int, size.stdout.split())
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return width, height, rgb


def count_near(image, rect, colour, tolerance=40):
    width, _, rgb = image
    x0, y0, x1, y1 = (int(v) for v in rect)
    found = 0
    for y in range(y0, y1):
        row = y * width * 3
        for x in range(x0, x1):
            i = row + x * 3
            if all(abs(rgb[i + k] - colour[k]) <= tolerance for k in range(3)):
                found += 1
    return found


def rect_of(browser, selector):
    return browser.evaluate(
        f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
        " return [r.left, r.top, r.right, r.bottom]; })()")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--bundle', required=True)
    parser.add_argument('--keep', help='a folder for the screenshot')
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix='editor-bridge-')
    env = scratch_environment(work)
    host = Host(args.host, args.bundle, env)
    browser = None
    server = None
    try:
        host.expect(lambda l: l == 'audio on', 'audio on')
        url = bridge_url(env)
        base, server = serve()
        browser = Chromium(WIDTH, HEIGHT)
        browser.open(f'{base}index.html?bridge={quote(url, safe="")}')

        # The page is up when its controls exist and the telemetry fills the loudness readouts.
        browser.wait_for("document.querySelector('[data-param=\"ceiling\"] .knob') !== null")
        browser.wait_for("document.getElementById('lufs-out-m').textContent.length > 0")

        # A drag on the Ceiling knob: 60 pixels down lowers it by 0.3 of its range.
        before = host.value(CEILING_ID)
        left, top, right, bottom = rect_of(browser, '[data-param="ceiling"] .knob')
        x, y = (left + right) / 2, (top + bottom) / 2
        browser.drag((x, y), (x, y + 60))
        deadline = time.monotonic() + 10
        after = before
        while time.monotonic() < deadline and abs(after - (before - 0.3)) > 0.02:
            time.sleep(0.1)
            after = host.value(CEILING_ID)
        assert abs(after - (before - 0.3)) <= 0.02, f'the plug-in\'s Ceiling went from {before} to {after}'

        # The host moves Clean Below; the page's knob follows with the plug-in's own text.
        host.send(f'param {CLEAN_BELOW_ID} 0.5')
        host.expect(lambda l: l.startswith(f'param set {CLEAN_BELOW_ID}'), 'the parameter set')
        knob = "document.querySelector('[data-param=\"clean_below\"] .knob')"
        browser.wait_for(f"Math.abs(Number({knob}.getAttribute('aria-valuenow')) - 0.5) < 1e-6")
        # The text is the plug-in's own, asked for once the value arrived.
        try:
            browser.wait_for(f"/^[-\u2212]12/.test({knob}.getAttribute('aria-valuetext'))", timeout=10)
        except TimeoutError:
            text = browser.evaluate(f"{knob}.getAttribute('aria-valuetext')")
            raise AssertionError(f'Clean Below reads {text!r}')

        # The screenshot: the page's background, the curve drawn in the accent colour, and
        # meters that moved with the audio.
        # Shots are taken until the meters have drawn what the audio gives them (bounded).
        deadline = time.monotonic() + 10
        while True:
            png = browser.screenshot_png()
            image = pixels(png, work)
            curve = count_near(image, rect_of(browser, '#curve'), ACCENT)
            meter = count_near(image, rect_of(browser, '#meter-output'), ACCENT)
            if (curve > 300 and meter > 200) or time.monotonic() > deadline:
                break
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            with open(os.path.join(args.keep, 'editor_in_chromium.png'), 'wb') as f:
                f.write(png)
        assert image[:2] == (WIDTH, HEIGHT), f'screenshot is {image[:2]}'
        assert count_near(image, (0, HEIGHT - 3, 3, HEIGHT), BACKGROUND, tolerance=6) == 9, 'background'
        assert curve > 300, f'the transfer curve shows {curve} accent pixels'
        assert meter > 200, f'the output meter shows {meter} peak pixels'

        # At the smallest size, in the language with the longest texts, every text fits its box.
        browser.resize(750, 500)
        browser.evaluate("(() => { const s = document.getElementById('set-language');"
                         " s.value = 'de'; s.dispatchEvent(new Event('change')); })()")
        browser.wait_for("document.documentElement.lang === 'de'")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'overflow.js'), encoding='utf-8') as f:
            overflow = f.read()
        # The new texts are laid out within a few frames; wait (bounded) for them to settle.
        deadline = time.monotonic() + 5
        while True:
            cut = browser.evaluate(overflow)
            if cut == [] or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        assert cut == [], f'texts cut at 750x500 in German: {cut}'

        exceptions = [e for e in browser.events if e.get('method') == 'Runtime.exceptionThrown']
        assert not exceptions, f'the page threw: {exceptions}'
    finally:
        if browser:
            browser.close()
        if server:
            server.shutdown()
        status = host.quit()
        shutil.rmtree(work, ignore_errors=True)
    assert status == 0, f'the host ended with {status}: {host.errors}'
    print('editor page drove the plug-in through the bridge')


if __name__ == '__main__':
    main()
