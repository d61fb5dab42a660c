"""The editor page in headless Chromium, driving the real plug-in through its browser bridge.

The test host opens the plug-in's editor with audio running (under a virtual X server); the
plug-in's settings enable the bridge, whose connection file names the WebSocket address with its
token. The page is served from resources/editor by a small static server and opened with
?bridge=<that address>. Then: a drag on the Ceiling knob reaches the plug-in (read back through
the host), a host-side change of Clean Below reaches the page, a screenshot of the page shows
the layout, the curve and moving meters, an edit after a factory preset marks it modified, the
preset row stays in place when the modified marker comes and goes, the preset name dialog
refuses a name over the limit, the support file's notice names the folder the file went to, a
double-click on ADAA's checkbox switches it once, and in every language at the editor's
smallest, default and largest sizes, with every value field at its widest values, no text is
cut, no glyph is missing and the crash-report question covers nothing. A second host without
audio prints the gestures it receives: knob drags whose release is lost, whose capture is lost,
whose pointer is cancelled, during which the editor is hidden or Shift is pressed, clicks, typed
values and states typed into a switch each reach it as one closed gesture or none; ten wheel
notches or arrow keys sent back to back move a knob ten steps; a double-click puts a knob or a
switch at its default; the German page shows values with a decimal comma, and a refused value's
notice goes with the next accepted edit. A third host moves Dry/Wet and Inflate: every language
shows them rounded to a tenth of a percent, and each text typed back reads the same.

    editor_bridge_test.py --host clap-test-host --bundle brimlet_pro.clap [--keep DIR]
"""
import argparse
import contextlib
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
OUTPUT_GAIN_ID = 1


class Host:
    """clap-test-host in editor mode, commanded line by line; its output read on a thread and
    kept whole in `log`. Without audio the host prints the gestures and values the plug-in sends
    it ("param gesture begin ID", "param value ID X", "param gesture end ID")."""

    def __init__(self, host, bundle, env, audio=True):
        # Line-buffered: the host's output goes to a pipe, and each line is an answer awaited here.
        command = ['stdbuf', '-oL', host, 'editor', bundle] + (['--audio', 'signal'] if audio else [])
        self.process = subprocess.Popen(command, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.log = []
        self.errors = []

        def take(line):
            self.log.append(line)
            self.lines.put(line)
        threading.Thread(target=self._read, args=(self.process.stdout, take), daemon=True).start()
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
    for name in ('HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME',
                 'TMPDIR'):
        folder = os.path.join(work, name.lower())
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env[name] = folder
    env.pop('XDG_RUNTIME_DIR', None)
    # The desktop's opener (xdg-open) ends at $BROWSER here: what the plug-in opens, such as the
    # support file's folder, opens nowhere.
    env.pop('XDG_CURRENT_DESKTOP', None)
    env['BROWSER'] = 'true'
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


BYPASS_ID = 2
DRY_WET_ID = 3
INFLATE_ID = 6
SOFT_CLIP_ID = 8
LANGUAGES = ('en', 'ja', 'de', 'fr', 'es', 'zh-Hans')
# Editor sizes: the smallest and the largest the plug-in allows, the default, a large one, and the
# narrowest and the shortest at the other's largest.
SIZES = ((750, 500), (750, 1260), (WIDTH, HEIGHT), (2000, 1100), (2760, 500), (2760, 1260))
# Every parameter at the values whose texts are widest, in two rounds: the dB values at their
# lowest, tenths of a percent below 100 and Curve at either end, the switches both ways; with
# the texts the knobs' fields then show (with a decimal point).
WIDEST = (
    ({0: 0.0, 1: 0.0, 2: 0, 3: 0.999, 4: 0.0, 5: 0.0, 6: 0.999, 7: 0, 8: 0, 9: 0.0},
     {'input_gain': '-24.0 dB', 'output_gain': '-24.0 dB', 'dry_wet': '99.9 %', 'clean_below': '-24.0 dB',
      'ceiling': '-24.0 dB', 'inflate': '99.9 %', 'curve': '-100'}),
    ({2: 1, 7: 1, 8: 1, 9: 1.0}, {'curve': '+100'}),
)
# Where the preset row's parts are: selector, arrows, marker and menu button.
PRESET_ROW = """[...document.querySelectorAll('.presets > *')].map((el) => {
  const r = el.getBoundingClientRect();
  return [el.id || el.className, r.left, r.top, r.width];
})"""
# The parts of the editor the crash-report question lies over, while it is shown.
CONSENT_COVERS = """(() => {
  const consent = document.getElementById('consent');
  if (consent.hidden) return ['nothing: it is not shown'];
  const c = consent.getBoundingClientRect();
  return [...document.querySelectorAll('.column, .centre, .topbar, .status > span:not([hidden])')]
    .filter((el) => { const r = el.getBoundingClientRect();
      return r.width > 0 && r.left < c.right && c.left < r.right && r.top < c.bottom && c.top < r.bottom; })
    .map((el) => el.id || el.className);
})()"""


def double_click(browser, x, y):
    """Two clicks at (x, y) that the browser counts as one double-click."""
    browser.mouse('mouseMoved', x, y, buttons=0)
    for count in (1, 2):
        for kind, buttons in (('mousePressed', 1), ('mouseReleased', 0)):
            browser.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': 'left',
                                                      'buttons': buttons, 'clickCount': count})


def param_events(lines, param_id):
    """The host's gesture and value lines for one parameter, shortened to begin/value/end."""
    events = []
    for line in lines:
        words = line.split()
        if line.startswith('param gesture ') and words[3] == str(param_id):
            events.append(words[2])
        elif line.startswith('param value ') and words[2] == str(param_id):
            events.append('value')
    return events


def one_gesture(events):
    """True for begin, at least one value, end: nothing before, inside or after it but values."""
    return (len(events) >= 3 and events[0] == 'begin' and events[-1] == 'end'
            and all(e == 'value' for e in events[1:-1]))


@contextlib.contextmanager
def page_on_quiet_host(args, base, prefix):
    """A host without audio, which prints the gestures it receives, and the page in Chromium on
    its bridge: (host, browser). Both are closed afterwards; the host must end well."""
    work = tempfile.mkdtemp(prefix=prefix)
    env = scratch_environment(work)
    host = Host(args.host, args.bundle, env, audio=False)
    browser = None
    try:
        url = bridge_url(env)
        browser = Chromium(WIDTH, HEIGHT)
        browser.open(f'{base}index.html?bridge={quote(url, safe="")}')
        yield host, browser
    finally:
        if browser:
            browser.close()
        status = host.quit()
        shutil.rmtree(work, ignore_errors=True)
    assert status == 0, f'the host ended with {status}: {host.errors}'


def knob_drags(args, base):
    """Drags on the Dry/Wet knob whose release the page never hears, whose pointer capture is
    lost or whose pointer is cancelled, with Shift pressed half way, and with the editor hidden
    half way: the host sees one closed gesture per drag and no change once the drag is over."""
    with page_on_quiet_host(args, base, 'editor-knob-') as (host, browser):
        knob = '[data-param="dry_wet"] .knob'
        # Laid out for good: the names are filled in and the unanswered crash-report question has
        # its row (this profile is new).
        browser.wait_for("document.querySelector('[data-param=\"dry_wet\"] .name').textContent.length > 0"
                         " && document.getElementById('editor').classList.contains('asking')")
        browser.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))')
        left, top, right, bottom = rect_of(browser, knob)
        x, y = (left + right) / 2, (top + bottom) / 2
        element = f"document.querySelector({json.dumps(knob)})"

        def settle(mark, what, param_id=DRY_WET_ID):
            # The host prints a gesture's lines when the plug-in has it flush: wait for the end.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                events = param_events(host.log[mark:], param_id)
                if events and events[-1] == 'end':
                    return events
                time.sleep(0.05)
            raise AssertionError(f'{what}: the host saw {param_events(host.log[mark:], param_id)}')

        def after_release(what):
            # Moving the mouse with no button held changes nothing any more.
            mark = len(host.log)
            before = host.value(DRY_WET_ID)
            for dy in (-30, -60, -90, 40):
                browser.mouse('mouseMoved', x, y + dy, buttons=0)
            browser.evaluate('new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)))')
            after = host.value(DRY_WET_ID)
            assert after == before, f'{what}: the value moved from {before} to {after} after the drag'
            assert param_events(host.log[mark:], DRY_WET_ID) == [], f'{what}: the host heard more'

        def press_and_move(dy, modifiers=0):
            browser.mouse('mouseMoved', x, y, buttons=0)
            browser.mouse('mousePressed', x, y)
            for i in range(1, 5):
                browser.mouse('mouseMoved', x, y + dy * i / 4, modifiers=modifiers)

        cases = [
            ('a release the page never hears', lambda: browser.mouse('mouseMoved', x, y + 50, buttons=0), 'release'),
            ('a lost pointer capture', lambda: browser.evaluate(f'{element}.releasePointerCapture(1)'), 'release'),
            ('a cancelled pointer', lambda: browser.evaluate(
                f"{element}.dispatchEvent(new PointerEvent('pointercancel', {{ pointerId: 1, bubbles: true }}))"),
             'release'),
            ('the editor hidden', lambda: (host.send('hide'), host.expect(lambda l: l == 'gui.hide', 'hidden')),
             'release'),
        ]
        for what, interrupt, then in cases:
            mark = len(host.log)
            press_and_move(40)
            interrupt()
            # The button is still down for the browser: further moves reach the page, and must
            # not move the knob; the release comes late, where the page no longer drags.
            if then:
                for dy in (60, 90):
                    browser.mouse('mouseMoved', x, y + dy)
                browser.mouse('mouseReleased', x, y + 90, buttons=0)
            events = settle(mark, what)
            assert one_gesture(events), f'{what}: the host saw {events}'
            if what == 'the editor hidden':
                host.send('show')
                host.expect(lambda l: l == 'gui.show', 'shown')
            after_release(what)

        # Shift pressed half way: the drag goes on from where the knob is, at the fine scale.
        host.send(f'param {DRY_WET_ID} 0.9')
        host.expect(lambda l: l.startswith(f'param set {DRY_WET_ID}'), 'the parameter set')
        browser.wait_for(f"Math.abs(Number({element}.getAttribute('aria-valuenow')) - 0.9) < 1e-6")
        mark = len(host.log)
        press_and_move(40)
        for i in range(1, 5):
            browser.mouse('mouseMoved', x, y + 40 + 40 * i / 4, modifiers=8)
        browser.mouse('mouseReleased', x, y + 80, buttons=0, modifiers=8)
        events = settle(mark, 'a Shift drag')
        assert one_gesture(events), f'a Shift drag: the host saw {events}'
        value = host.value(DRY_WET_ID)
        assert abs(value - (0.9 - 0.2 - 0.02)) < 0.011, f'a Shift drag ended at {value}'
        after_release('a Shift drag')

        # Ten wheel notches over Output Gain, and ten arrow keys on it, sent back to back, move it
        # ten steps each: every step starts from the value the one before set, whatever the
        # plug-in's pushes still carried.
        gain_knob = '[data-param="output_gain"] .knob'
        left, top, right, bottom = rect_of(browser, gain_knob)
        gx, gy = (left + right) / 2, (top + bottom) / 2
        browser.mouse('mouseMoved', gx, gy, buttons=0)

        def notch():
            browser.call('Input.dispatchMouseEvent', {'type': 'mouseWheel', 'x': gx, 'y': gy,
                                                      'deltaX': 0, 'deltaY': -100})

        def arrow_up():
            event = {'key': 'ArrowUp', 'code': 'ArrowUp', 'windowsVirtualKeyCode': 38}
            browser.call('Input.dispatchKeyEvent', dict(event, type='rawKeyDown'))
            browser.call('Input.dispatchKeyEvent', dict(event, type='keyUp'))

        for what, step in (('ten wheel notches', notch), ('ten arrow keys', arrow_up)):
            browser.evaluate(f"document.querySelector({json.dumps(gain_knob)}).focus()")
            before = host.value(OUTPUT_GAIN_ID)
            for _ in range(10):
                step()
            deadline = time.monotonic() + 10
            after = host.value(OUTPUT_GAIN_ID)
            while abs(after - (before + 0.1)) > 1e-5 and time.monotonic() < deadline:
                time.sleep(0.1)
                after = host.value(OUTPUT_GAIN_ID)
            assert abs(after - (before + 0.1)) <= 1e-5, f'{what} moved Output Gain from {before} to {after}'

        # A click on a value readout takes its whole text, so that what is typed replaces it:
        # "-6 dB" and Return set Output Gain to -6 dB. A second click puts the caret where it
        # falls; the keyboard's focus (Tab from the knob) takes the whole text too.
        readout = '[data-param="output_gain"] input.value'
        field_js = f"document.querySelector({json.dumps(readout)})"
        selection_js = (f"(() => {{ const f = {field_js}; return [f.selectionStart, f.selectionEnd,"
                        " f.value, document.activeElement === f]; })()")
        left, top, right, bottom = rect_of(browser, readout)
        fx, fy = (left + right) / 2, (top + bottom) / 2

        def press(x_at):
            browser.mouse('mouseMoved', x_at, fy, buttons=0)
            browser.mouse('mousePressed', x_at, fy)
            browser.mouse('mouseReleased', x_at, fy, buttons=0)

        def key(name):
            # DevTools key events: the key's code, its Windows key code and the text it types.
            code, vk, text = {'Escape': ('Escape', 27, ''), 'Tab': ('Tab', 9, ''),
                              'Enter': ('Enter', 13, '\r'), '-': ('Minus', 189, '-'),
                              '6': ('Digit6', 54, '6'), ' ': ('Space', 32, ' '),
                              'd': ('KeyD', 68, 'd'), 'B': ('KeyB', 66, 'B')}[name]
            event = {'key': name, 'code': code, 'windowsVirtualKeyCode': vk}
            browser.call('Input.dispatchKeyEvent', dict(event, type='keyDown', text=text))
            browser.call('Input.dispatchKeyEvent', dict(event, type='keyUp'))

        press(fx)
        start, end, text, focused = browser.evaluate(selection_js)
        assert focused and (start, end) == (0, len(text)) and text, \
            f'a click on the readout {text!r} selected [{start}, {end})'
        press(left + 3)
        start, end, text, focused = browser.evaluate(selection_js)
        assert focused and start == end, f'a second click selected [{start}, {end}) of {text!r}'
        key('Escape')
        assert not browser.evaluate(selection_js)[3], 'Escape left the field focused'
        browser.evaluate("document.querySelector('[data-param=\"output_gain\"] .knob').focus()")
        key('Tab')
        start, end, text, focused = browser.evaluate(selection_js)
        assert focused and (start, end) == (0, len(text)), \
            f'Tab into the readout {text!r} selected [{start}, {end})'
        key('Escape')
        press(fx)
        mark = len(host.log)
        for name in ('-', '6', ' ', 'd', 'B', 'Enter'):
            key(name)
        events = settle(mark, 'a value typed over a clicked readout', param_id=OUTPUT_GAIN_ID)
        assert one_gesture(events), f'a value typed over a clicked readout: the host saw {events}'
        gain = host.value(OUTPUT_GAIN_ID)
        assert abs(gain - 18 / 36) < 1e-9, f'"-6 dB" typed over the readout set Output Gain to {gain}'
        browser.wait_for(f"/^[-\u2212]6\\.0 dB$/.test({field_js}.value)", timeout=10)

        # Typed values as users type them, on the German page: the readouts' minus, a decimal
        # comma and the unit in capitals reach the plug-in as one gesture; a text that is no
        # number is refused on the page in German and sends nothing.
        browser.evaluate("(() => { const s = document.getElementById('set-language');"
                         " s.value = 'de'; s.dispatchEvent(new Event('change')); })()")
        browser.wait_for("document.documentElement.lang === 'de'")
        field = "document.querySelector('[data-param=\"input_gain\"] input.value')"

        def type_value(text, into=field):
            browser.evaluate(f"(() => {{ const f = {into}; f.focus(); f.value = {json.dumps(text)};"
                             " f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); })()")

        def refused(text, into, param_id):
            mark = len(host.log)
            browser.evaluate("document.getElementById('notice').textContent = ''")
            type_value(text, into)
            notice = browser.wait_for("document.getElementById('notice').textContent")
            host.value(param_id)
            assert param_events(host.log[mark:], param_id) == [], f'{text!r}: a refused text sent a gesture'
            return notice

        mark = len(host.log)
        type_value('\u22126,5 DB')
        events = settle(mark, 'typed', param_id=0)
        assert one_gesture(events), f'typed: {events}'
        # The plug-in's text, with the German page's decimal comma.
        browser.wait_for(f"{field}.value === '-6,5 dB'", timeout=10)
        notice = refused('laut', field, 0)
        assert notice.startswith('Kein Wert f\u00fcr Eingangspegel'), notice

        # A switch's field takes the plug-in's own words and the words it shows in German: each
        # reaches the plug-in as one gesture to the state it names; a word for neither state is
        # refused in German and sends nothing. Soft Clip starts on.
        switch_field = "document.querySelector('[data-param=\"soft_clip\"] input.value')"
        assert browser.evaluate(f"{switch_field}.value") == 'Ein'
        for typed, state in (('off', 0), ('on', 1), ('Aus', 0)):
            mark = len(host.log)
            type_value(typed, switch_field)
            events = settle(mark, f'{typed!r} typed into Soft Clip', param_id=SOFT_CLIP_ID)
            assert one_gesture(events), f'{typed!r} typed into Soft Clip: the host saw {events}'
            assert host.value(SOFT_CLIP_ID) == state, f'{typed!r} left Soft Clip at {host.value(SOFT_CLIP_ID)}'
        browser.wait_for(f"{switch_field}.value === 'Aus'", timeout=10)
        notice = refused('vielleicht', switch_field, SOFT_CLIP_ID)
        assert notice.startswith('Kein Wert f\u00fcr Soft Clip'), notice
        # The refusal goes with the next edit the plug-in accepts.
        mark = len(host.log)
        type_value('Ein', switch_field)
        settle(mark, 'Soft Clip switched on again', param_id=SOFT_CLIP_ID)
        # (The page sends the gesture's end once the value is answered: by now it knows.)
        assert browser.evaluate("document.getElementById('notice').hidden"), \
            'the refusal stays after an accepted edit: ' + browser.evaluate("document.getElementById('notice').textContent")

        # A click changes nothing, so the host hears nothing; a double-click resets Dry/Wet to
        # its default (100 %) as one gesture.
        browser.mouse('mouseMoved', x, y, buttons=0)

        def click(count):
            for kind, buttons in (('mousePressed', 1), ('mouseReleased', 0)):
                browser.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': 'left',
                                                          'buttons': buttons, 'clickCount': count})
        mark = len(host.log)
        click(1)
        browser.evaluate('new Promise((r) => setTimeout(r, 300))')
        host.value(DRY_WET_ID)
        assert param_events(host.log[mark:], DRY_WET_ID) == [], \
            f'a click: the host saw {param_events(host.log[mark:], DRY_WET_ID)}'
        mark = len(host.log)
        click(1)
        click(2)
        events = settle(mark, 'a double-click')
        assert one_gesture(events), f'a double-click: the host saw {events}'
        assert host.value(DRY_WET_ID) == 1, 'a double-click resets to the default'

        # A double-click on a switch puts it at its default as well: Bypass, off by default,
        # hears nothing; switched on, it goes off in one gesture.
        bypass = '[data-param="bypass"] button[role="switch"]'
        left, top, right, bottom = rect_of(browser, bypass)
        x, y = (left + right) / 2, (top + bottom) / 2
        browser.mouse('mouseMoved', x, y, buttons=0)
        mark = len(host.log)
        click(1)
        click(2)
        browser.evaluate('new Promise((r) => setTimeout(r, 600))')
        assert host.value(BYPASS_ID) == 0, 'a double-click on a switch at its default changes it'
        assert param_events(host.log[mark:], BYPASS_ID) == [], \
            f'a double-click on Bypass at its default: the host saw {param_events(host.log[mark:], BYPASS_ID)}'
        host.send(f'param {BYPASS_ID} 1')
        host.expect(lambda l: l.startswith(f'param set {BYPASS_ID}'), 'Bypass set')
        browser.wait_for(f"document.querySelector({json.dumps(bypass)}).getAttribute('aria-checked') === 'true'")
        mark = len(host.log)
        click(1)
        click(2)
        events = settle(mark, 'a double-click on Bypass', param_id=BYPASS_ID)
        browser.evaluate('new Promise((r) => setTimeout(r, 600))')
        events = param_events(host.log[mark:], BYPASS_ID)
        assert one_gesture(events), f'a double-click on Bypass: the host saw {events}'
        assert host.value(BYPASS_ID) == 0, 'a double-click puts Bypass at its default'

        # Dragging never selects the page's text.
        selected = browser.evaluate('String(getSelection())')
        assert selected == '', f'the drags selected {selected!r}'
        exceptions = [e for e in browser.events if e.get('method') == 'Runtime.exceptionThrown']
        assert not exceptions, f'the page threw: {exceptions}'


# Dry/Wet and Inflate at values a host or the wheel gives, and their texts on the English page:
# tenths of a percent, a whole percent without a decimal.
PERCENT_TEXTS = ((0.91 - 1e-16, '91 %'), (0.555, '55.5 %'), (0.1234567, '12.3 %'), (1 / 3, '33.3 %'),
                 (0, '0 %'), (1, '100 %'))
DECIMAL_COMMA = ('de', 'fr', 'es')


def percent_texts(args, base):
    """Dry/Wet and Inflate, moved by the host, read in every language as the plug-in's rounded
    text, with the decimal comma in German, French and Spanish; each text typed back into its
    field gives the plug-in a value that reads as the same text again."""
    with page_on_quiet_host(args, base, 'editor-percent-') as (host, browser):
        browser.wait_for("document.querySelector('[data-param=\"inflate\"] > input.value') !== null")
        wrong = []
        for language in LANGUAGES:
            browser.evaluate("(() => { const s = document.getElementById('set-language');"
                             f" s.value = '{language}'; s.dispatchEvent(new Event('change')); }})()")
            browser.wait_for(f"document.documentElement.lang === '{language}'")
            for param_id, slot in ((DRY_WET_ID, 'dry_wet'), (INFLATE_ID, 'inflate')):
                field = f"document.querySelector('[data-param=\"{slot}\"] > input.value')"

                def shows(text, what):
                    try:
                        browser.wait_for(f"{field}.value === {json.dumps(text)}", timeout=10)
                        return True
                    except (TimeoutError, AssertionError):
                        wrong.append(f'{language} {slot} {what}: {browser.evaluate(f"{field}.value")!r},'
                                     f' not {text!r}')
                        return False

                def set_value(value):
                    host.send(f'param {param_id} {value!r}')
                    host.expect(lambda l: l.startswith(f'param set {param_id}'), 'the parameter set')

                for value, english in PERCENT_TEXTS:
                    text = english.replace('.', ',') if language in DECIMAL_COMMA else english
                    set_value(value)
                    if not shows(text, f'at {value!r}'):
                        continue
                    set_value(0.5)
                    shows('50 %', 'at 0.5')
                    browser.evaluate(f"(() => {{ const f = {field}; f.focus(); f.value = {json.dumps(text)};"
                                     " f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); })()")
                    shows(text, f'typed as {text!r}')
        assert not wrong, 'percent texts: ' + '; '.join(wrong)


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
        # The English page fetches the Japanese and Chinese faces too, for the language list,
        # once the pointer comes to a list (in the plug-in's window the editor host hands them
        # on to the toolkit that draws the open list); not before.
        faces = ("[...document.fonts].filter((f) => /Noto Sans (JP|SC)/.test(f.family))"
                 ".map((f) => f.status).join()")
        assert browser.evaluate(faces) == 'unloaded,unloaded', browser.evaluate(faces)
        left, top, right, bottom = rect_of(browser, '#preset-select')
        browser.mouse('mouseMoved', (left + right) / 2, (top + bottom) / 2, buttons=0)
        browser.wait_for(f"{faces} === 'loaded,loaded'")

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

        # A parameter edit after a factory preset marks the preset modified; the preset row
        # stays where it was when the marker appears and when it goes with the preset applied
        # again.
        def apply_gentle():
            browser.evaluate("(() => { const s = document.getElementById('preset-select');"
                             " s.value = 'mastering-gentle'; s.dispatchEvent(new Event('change')); })()")
            browser.wait_for("document.getElementById('preset-select').value === 'mastering-gentle'"
                             " && document.getElementById('preset-dirty').hidden")
        apply_gentle()
        clean = browser.evaluate(PRESET_ROW)
        left, top, right, bottom = rect_of(browser, '[data-param="curve"] .knob')
        browser.drag(((left + right) / 2, (top + bottom) / 2), ((left + right) / 2, (top + bottom) / 2 - 30))
        browser.wait_for("!document.getElementById('preset-dirty').hidden", timeout=10)
        assert browser.evaluate("getComputedStyle(document.getElementById('preset-dirty')).visibility") == 'visible'
        assert browser.evaluate(PRESET_ROW) == clean, f'the marker moved the preset row: {clean} {browser.evaluate(PRESET_ROW)}'
        apply_gentle()
        assert browser.evaluate(PRESET_ROW) == clean, 'the preset row moved when the marker went'
        # In a small editor too, where the row takes what the bar has left.
        browser.resize(750, 500)
        small = browser.evaluate(PRESET_ROW)
        browser.evaluate("document.getElementById('preset-dirty').hidden = false")
        assert browser.evaluate(PRESET_ROW) == small, 'the marker moved the preset row in a small editor'
        browser.evaluate("document.getElementById('preset-dirty').hidden = true")
        browser.resize(WIDTH, HEIGHT)

        # A preset name is never cut: one over the limit keeps the dialog open and says the
        # limit; one like a factory preset's is warned of.
        browser.evaluate("document.getElementById('preset-menu').click()")
        browser.evaluate("document.querySelector('[data-preset-action=\"save_as\"]').click()")
        browser.wait_for("document.getElementById('name-dialog').open")
        note = "document.getElementById('name-check')"
        browser.evaluate("(() => { const i = document.getElementById('name-input'); i.value = 'x'.repeat(65);"
                         " i.dispatchEvent(new Event('input')); document.getElementById('name-ok').click(); })()")
        assert browser.evaluate("document.getElementById('name-dialog').open"), 'a 65-character name was taken'
        assert '64' in browser.evaluate(f"{note}.textContent"), browser.evaluate(f"{note}.textContent")
        browser.evaluate("(() => { const i = document.getElementById('name-input'); i.value = 'mastering gentle';"
                         " i.dispatchEvent(new Event('input')); })()")
        assert 'Mastering Gentle' in browser.evaluate(f"{note}.textContent"), 'no warning for a factory name'
        browser.evaluate("document.getElementById('name-dialog').close('cancel')")

        # The support file's notice names the folder the plug-in wrote the file to.
        browser.evaluate("document.getElementById('settings-button').click()")
        browser.evaluate("document.getElementById('support-file').click()")
        shown = browser.wait_for("(() => { const p = document.getElementById('support-result');"
                                 " return !p.hidden && p.textContent; })()")
        folder = os.path.join(env['XDG_CACHE_HOME'], 'Quorvane', 'Brimlet Pro', 'Support')
        assert f'{folder};' in shown, f'the support notice says {shown!r}, not {folder}'
        assert os.path.isfile(os.path.join(folder, 'Brimlet Pro Support.zip')), 'no support file'
        browser.evaluate("document.getElementById('settings-dialog').close()")

        # A double-click on ADAA's checkbox, or on its name, switches it once: one change, one
        # switch of the plug-in's processing path.
        browser.evaluate("document.getElementById('oversampling-details').click()")
        browser.wait_for("document.getElementById('oversampling-dialog').open")
        adaa = "document.getElementById('os-adaa')"
        browser.evaluate(f"window.adaaChanges = 0; {adaa}.addEventListener('change', () => {{ window.adaaChanges += 1; }})")
        for n, target in enumerate(('#os-adaa', 'label[for="os-adaa"]'), 1):
            was = browser.evaluate(f"{adaa}.checked")
            left, top, right, bottom = rect_of(browser, target)
            double_click(browser, (left + right) / 2, (top + bottom) / 2)
            browser.evaluate('new Promise((r) => setTimeout(r, 300))')
            changes = browser.evaluate('window.adaaChanges')
            assert changes == n, f'a double-click on {target} made {changes - n + 1} changes of ADAA'
            browser.wait_for(f"{adaa}.checked === {json.dumps(not was)}", timeout=10)
        browser.evaluate("document.getElementById('oversampling-dialog').close()")

        # Every language at the sizes the host can give the editor, the smallest, the default
        # and the largest among them, with every value field at its widest values: every text
        # fits its box, every character has a glyph, and the crash-report question (not answered
        # in this fresh profile) covers neither the panels nor the status line's texts.
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, 'overflow.js'), encoding='utf-8') as f:
            overflow = f.read()
        with open(os.path.join(here, 'glyphs.js'), encoding='utf-8') as f:
            glyphs = f.read()
        wrong = []
        for values, texts in WIDEST:
            for param_id, value in values.items():
                host.send(f'param {param_id} {value!r}')
                host.expect(lambda l: l.startswith(f'param set {param_id}'), 'the parameter set')
            browser.wait_for(' && '.join(
                f"document.querySelector('[data-param=\"{slot}\"] > input.value').value.replace(',', '.')"
                f" === {json.dumps(text)}" for slot, text in texts.items()), timeout=10)
            for width, height in SIZES:
                browser.resize(width, height)
                for language in LANGUAGES:
                    browser.evaluate("(() => { const s = document.getElementById('set-language');"
                                     f" s.value = '{language}'; s.dispatchEvent(new Event('change')); }})()")
                    browser.wait_for(f"document.documentElement.lang === '{language}'")
                    # The new texts are laid out within a few frames; wait (bounded) for them to settle.
                    deadline = time.monotonic() + 5
                    while True:
                        cut = browser.evaluate(overflow)
                        if cut == [] or time.monotonic() > deadline:
                            break
                        time.sleep(0.05)
                    if cut:
                        wrong.append(f'texts cut at {width}x{height} in {language}: {cut}')
                    missing = browser.evaluate(glyphs)
                    if missing:
                        wrong.append(f'no glyph at {width}x{height} in {language}: {missing}')
                    covered = browser.evaluate(CONSENT_COVERS)
                    if covered:
                        wrong.append(f'the consent question covers {covered} at {width}x{height}')
                    if args.keep and values is WIDEST[0][0]:
                        browser.evaluate('new Promise((r) => setTimeout(r, 300))')
                        with open(os.path.join(args.keep, f'editor-{language}-{width}x{height}.png'), 'wb') as f:
                            f.write(browser.screenshot_png())
        assert not wrong, '\n'.join(wrong)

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

    base, server = serve()
    try:
        knob_drags(args, base)
        percent_texts(args, base)
    finally:
        server.shutdown()
    print('editor page drove the plug-in through the bridge')


if __name__ == '__main__':
    main()
