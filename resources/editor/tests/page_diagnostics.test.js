import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

// Runs the page's first inline script, as the browser would, in a window double.
const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
const inlineScript = /<script>([\s\S]*?)<\/script>/.exec(html)[1];

function loadPage({ withInvoke = true } = {}) {
  const sent = [];
  const listeners = {};
  const timers = [];
  const window = {
    addEventListener(type, fn, capture) { listeners[type] = { fn, capture }; },
    invoke: withInvoke ? (cmd, args) => { sent.push([cmd, args]); return Promise.resolve({ ok: true }); } : undefined,
  };
  window.window = window;
  const context = vm.createContext({ window, setTimeout: (fn) => timers.push(fn), WeakSet });
  vm.runInContext(inlineScript, context);
  const events = () => sent.map(([cmd, args]) => { assert.equal(cmd, 'brimlet.page_diagnostic');
    return JSON.parse(JSON.stringify(args)); // objects made inside the page's realm
  });
  return { window, listeners, timers, events, sent };
}

test('the page announces "html" first and the diagnostics global', () => {
  const page = loadPage();
  assert.deepEqual(page.events(), [{ event: 'html' }]);
  assert.equal(typeof page.window.__brimletPageDiagnostics.send, 'function');
  assert.equal(page.listeners.error.capture, true, 'resource errors only reach capture listeners');
});

test('errors are reported with kind, file, line, column and detail', () => {
  const page = loadPage();
  const { fn: onError } = page.listeners.error;
  const typeError = { name: 'TypeError', message: 'x is undefined', stack: 'at f (meters.js:3:9)' };
  const cases = [
    [{ target: page.window, error: typeError, filename: 'http://127.0.0.1:8/scripts/main.js?bridge=ws%3A%2F%2Ftoken',
      lineno: 12, colno: 4, message: 'Uncaught TypeError' },
    { event: 'error', kind: 'TypeError', file: 'main.js', line: 12, column: 4,
      detail: 'TypeError: x is undefined\nat f (meters.js:3:9)' }],
    [{ target: { src: 'file:///page/scripts/curve.js' } },
      { event: 'error', kind: 'resource_error', file: 'curve.js', line: 0, column: 0,
        detail: 'Failed to load curve.js' }],
    [{ target: page.window, error: null, message: 'Script error.' },
      { event: 'error', kind: 'Error', line: 0, column: 0, detail: 'Script error.' }],
  ];
  for (const [event, expected] of cases) {
    onError(event);
    assert.deepEqual(page.events().at(-1), expected);
  }
  // The same error object caught by the application and then seen by the window: one report.
  const count = page.events().length;
  const caught = { name: 'RangeError', message: 'bad', stack: 'at g (http://h/scripts/i18n.js?v=2:7:1)' };
  page.window.__brimletPageDiagnostics.reportError(caught);
  onError({ target: page.window, error: caught, message: 'Uncaught RangeError' });
  assert.equal(page.events().length, count + 1);
  assert.deepEqual(page.events().at(-1), { event: 'error', kind: 'RangeError', file: 'i18n.js',
    line: 7, column: 1, detail: 'RangeError: bad\nat g (http://h/scripts/i18n.js?v=2:7:1)' });
});

test('unhandled rejections report the reason', () => {
  const page = loadPage();
  page.listeners.unhandledrejection.fn({ reason: 'gone' });
  page.listeners.unhandledrejection.fn({ reason: { name: 'AbortError', message: 'stop' } });
  assert.deepEqual(page.events().slice(1).map((e) => [e.kind, e.detail]),
    [['unhandled_rejection', 'gone'], ['AbortError', 'AbortError: stop']]);
});

test('reports wait for window.invoke in the browser and keep their order; send failures are swallowed', () => {
  const page = loadPage({ withInvoke: false });
  page.window.__brimletPageDiagnostics.send({ event: 'script' });
  assert.equal(page.timers.length, 1);
  page.timers.shift()(); // still no invoke: waits again
  assert.equal(page.timers.length, 1);
  const sent = [];
  page.window.invoke = (cmd, args) => { sent.push(args.event); throw new Error('bridge closed'); };
  page.timers.shift()();
  assert.deepEqual(sent, ['html', 'script']);
  page.window.__brimletPageDiagnostics.send({ event: 'rendered' });
  assert.deepEqual(sent, ['html', 'script', 'rendered']);
});
