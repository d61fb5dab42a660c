'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { fakeWindow, scriptText } = require('./fake_window');

test('callbacks get ids from 0; once-callbacks go after their first run; unknown ids are ignored', () => {
  const page = fakeWindow();
  page.install(['registry']);
  const internals = page.window.__QELT_INTERNALS__;
  const seen = [];
  const kept = internals.transformCallback((data) => seen.push(['kept', data]));
  const once = internals.transformCallback((data) => seen.push(['once', data]), true);
  assert.deepStrictEqual([kept, once], [0, 1]);

  internals.runCallback(once, 'a');
  internals.runCallback(once, 'b');
  internals.runCallback(kept, 'c');
  internals.runCallback(kept, 'd');
  internals.runCallback(7, 'nobody');
  assert.deepStrictEqual(seen, [['once', 'a'], ['kept', 'c'], ['kept', 'd']]);
  assert.deepStrictEqual([...internals.callbacks.keys()], [kept]);
});

test('running the scripts again keeps the first definitions', () => {
  const page = fakeWindow();
  page.install();
  const first = {
    internals: page.window.__QELT_INTERNALS__,
    fetch: page.window.__QELT_INTERNALS__.fetchChannelData,
    invoke: page.window.invoke,
    replies: page.window.__QELT_INTERNALS__.invoke,
    Channel: page.window.Channel,
  };
  page.window.__QELT_INTERNALS__.transformCallback(() => {});
  page.install();
  assert.strictEqual(page.window.__QELT_INTERNALS__, first.internals);
  assert.strictEqual(page.window.__QELT_INTERNALS__.fetchChannelData, first.fetch);
  assert.strictEqual(page.window.invoke, first.invoke);
  assert.strictEqual(page.window.__QELT_INTERNALS__.invoke, first.replies);
  assert.strictEqual(page.window.Channel, first.Channel);
  assert.strictEqual(page.window.__QELT_INTERNALS__.transformCallback(() => {}), 1);
});

test('each script is one complete statement that begins with a line feed', () => {
  for (const name of ['registry', 'channel', 'invoke']) {
    const text = scriptText(name);
    assert.ok(text.startsWith('\n(function'), name);
    assert.ok(text.endsWith('})();\n'), name);
  }
  // Without the registry the other two do nothing.
  const page = fakeWindow();
  page.install(['channel', 'invoke']);
  assert.strictEqual(page.window.Channel, undefined);
  assert.strictEqual(page.window.invoke, undefined);
});
