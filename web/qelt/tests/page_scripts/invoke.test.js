'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { fakeWindow, settle } = require('./fake_window');

test('a call posts its message and a success reply resolves it, leaving nothing behind', async () => {
  const page = fakeWindow();
  page.install();
  page.addIpc();
  const internals = page.window.__QELT_INTERNALS__;

  const call = page.window.invoke('get_plugin_info', { verbose: true });
  assert.deepStrictEqual(page.posted, [
    { cmd: 'get_plugin_info', callback: 0, error: 1, inner: { verbose: true } },
  ]);
  assert.deepStrictEqual(Object.keys(internals.invoke), ['0', '1']);

  page.run('window.__QELT_INTERNALS__.invoke[0]({"name":"Brimlet Pro"})');
  assert.deepStrictEqual(JSON.parse(JSON.stringify(await call)), { name: 'Brimlet Pro' });
  assert.deepStrictEqual(Object.keys(internals.invoke), []);
  assert.strictEqual(internals.callbacks.size, 0);

  const nothing = page.window.invoke('returns_null');
  page.run('window.__QELT_INTERNALS__.invoke[2](null)');
  assert.strictEqual(await nothing, null);
});

test('an error reply rejects the call with the Error the reply built', async () => {
  const page = fakeWindow();
  page.install();
  page.addIpc();
  const internals = page.window.__QELT_INTERNALS__;

  const call = page.window.invoke('nope');
  page.run('window.__QELT_INTERNALS__.invoke[1](new Error("Command not found: nope"))');
  await assert.rejects(call, (error) => error.message === 'Command not found: nope');
  assert.deepStrictEqual(Object.keys(internals.invoke), []);
  assert.strictEqual(internals.callbacks.size, 0);
  // A late reply for a settled call finds no entry and changes nothing.
  assert.throws(() => page.run('window.__QELT_INTERNALS__.invoke[0](1)'));
});

test('arguments default to an empty object; null is sent as null', () => {
  const page = fakeWindow();
  page.install();
  page.addIpc();
  page.window.invoke('a');
  page.window.invoke('b', null);
  assert.deepStrictEqual(page.posted.map((m) => m.inner), [{}, null]);
});

test('calls made before window.ipc exists are posted in order once it appears', async () => {
  const page = fakeWindow();
  page.install();
  page.window.invoke('first');
  page.window.invoke('second');
  assert.strictEqual(page.timers.length, 1);
  assert.strictEqual(page.timers[0].ms, 50);

  page.tick();  // still no ipc: look again in 50 ms
  assert.deepStrictEqual(page.posted, []);
  assert.strictEqual(page.timers.length, 1);

  page.addIpc();
  page.tick();
  page.window.invoke('third');
  assert.deepStrictEqual(page.posted.map((m) => m.cmd), ['first', 'second', 'third']);
  assert.strictEqual(page.timers.length, 0);
  await settle();
});
