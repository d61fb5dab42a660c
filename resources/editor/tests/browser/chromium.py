"""Headless Chromium driven over its DevTools pipe (file descriptors 3 and 4, messages ended by
a NUL byte), so that a test needs no debugging port and no client library."""
import json
import os
import shutil
import subprocess
import tempfile
import time


class Chromium:
    def __init__(self, width, height, executable=None):
        self.profile = tempfile.mkdtemp(prefix='editor-chromium-')
        to_child_read, self._to_child = os.pipe()
        self._from_child, from_child_write = os.pipe()
        # The pipe ends the child uses must sit at 3 and 4 (copied away first, in case either
        # already sits on the other's number).
        def child_fds():
            read_end, write_end = os.dup(to_child_read), os.dup(from_child_write)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)
        executable = executable or shutil.which('chromium') or 'chromium'
        # Chromium keeps its crash reports below the user's config folder whatever its profile:
        # the profile is its home too.
        home = {'HOME': self.profile, 'XDG_CONFIG_HOME': os.path.join(self.profile, 'config'),
                'XDG_CACHE_HOME': os.path.join(self.profile, 'cache')}
        self.process = subprocess.Popen(
            [executable, '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
             '--disable-extensions', '--remote-debugging-pipe', f'--user-data-dir={self.profile}',
             f'--window-size={width},{height}', '--hide-scrollbars', '--force-device-scale-factor=1',
             'about:blank'],
            preexec_fn=child_fds, close_fds=False, env=dict(os.environ, **home),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_read)
        os.close(from_child_write)
        self.size = (width, height)
        self._buffer = b''
        self._next_id = 1
        self.events = []
        self.session = None

    def close(self):
        try:
            self.call('Browser.close', session=False, timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_child)
        os.close(self._from_child)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b'\0' not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError('no answer from Chromium')
            chunk = os.read(self._from_child, 1 << 16)
            if not chunk:
                raise RuntimeError('Chromium closed its DevTools pipe')
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=30):
        message = {'id': self._next_id, 'method': method, 'params': params or {}}
        self._next_id += 1
        if session and self.session:
            message['sessionId'] = self.session
        os.write(self._to_child, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get('id') == message['id']:
                if 'error' in answer:
                    raise RuntimeError(f'{method}: {answer["error"]}')
                return answer.get('result', {})
            self.events.append(answer)

    def open(self, url):
        target = self.call('Target.createTarget', {'url': 'about:blank'}, session=False)['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True},
                                 session=False)['sessionId']
        self.resize(*self.size)
        self.call('Page.enable')
        self.call('Runtime.enable')
        self.call('Page.navigate', {'url': url})

    def resize(self, width, height):
        # The window's size includes the headless frame; the page gets exactly the size asked for.
        self.size = (width, height)
        self.call('Emulation.setDeviceMetricsOverride', {'width': width, 'height': height,
                                                         'deviceScaleFactor': 1, 'mobile': False})

    def evaluate(self, expression, timeout=30):
        result = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True}, timeout=timeout)
        if 'exceptionDetails' in result:
            raise RuntimeError(f'{expression}: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def wait_for(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None  # the page is still loading: what it names is not there yet
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError(f'never true: {expression}')

    def mouse(self, kind, x, y, buttons=1, modifiers=0):
        # A move names the button held during it: none once it is up.
        button = 'none' if kind == 'mouseMoved' and not buttons & 1 else 'left'
        self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': button,
                                               'buttons': buttons, 'clickCount': 1,
                                               'modifiers': modifiers})

    def drag(self, start, end, steps=8):
        self.mouse('mouseMoved', *start, buttons=0)
        self.mouse('mousePressed', *start)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i / steps
            y = start[1] + (end[1] - start[1]) * i / steps
            self.mouse('mouseMoved', x, y)
        self.mouse('mouseReleased', *end, buttons=0)

    def screenshot_png(self):
        import base64
        return base64.b64decode(self.call('Page.captureScreenshot', {'format': 'png'})['data'])
