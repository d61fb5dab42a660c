'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { fakeWindow, response, settle } = require('./fake_window');

function openChannel(page) {
  const received = [];
  const channel = new page.window.Channel((message) => received.push(message));
  const send = (raw) => page.window.__QELT_INTERNALS__.runCallback(channel.id, raw);
  return { channel, received, send };
}

test('messages are delivered in index order whatever order they arrive in', () => {
  const page = fakeWindow();
  page.install();
  const { channel, received, send } = openChannel(page);

  send({ message: 'one', index: 1 });
  assert.deepStrictEqual(received, []);
  assert.strictEqual(channel._pendingMessages[1], 'one');
  send({ message: 'zero', index: 0 });
  send({ message: 'two', index: 2 });
  assert.deepStrictEqual(received, ['zero', 'one', 'two']);
  assert.strictEqual(channel._pendingMessages[1], undefined);

  // An index already passed is parked and never delivered.
  send({ message: 'stale', index: 1 });
  assert.deepStrictEqual(received, ['zero', 'one', 'two']);
});

test('an early end marker waits for the messages below it; a repeated one changes nothing', () => {
  const page = fakeWindow();
  page.install();
  const internals = page.window.__QELT_INTERNALS__;
  const { channel, received, send } = openChannel(page);

  send({ message: 0, index: 0 });
  send({ message: 1, index: 1 });
  send({ end: true, index: 3 });
  send({ end: true, index: 3 });
  assert.ok(internals.channels.has(channel.id));
  send({ message: 2, index: 2 });
  assert.deepStrictEqual(received, [0, 1, 2]);
  assert.strictEqual(channel._messageEndIndex, 3);
  assert.ok(internals.callbacks.has(channel.id));
});

test('close unregisters the channel at once and later messages are ignored', () => {
  const page = fakeWindow();
  page.install();
  const internals = page.window.__QELT_INTERNALS__;
  const { channel, received, send } = openChannel(page);
  assert.strictEqual(channel.toIPC(), `__CHANNEL__:${channel.id}`);

  channel.close();
  assert.ok(!internals.channels.has(channel.id));
  assert.ok(!internals.callbacks.has(channel.id));
  send({ message: 'late', index: 0 });
  assert.deepStrictEqual(received, []);

  // A replaced handler receives what comes next.
  const other = openChannel(page);
  const replaced = [];
  other.channel.onmessage = (message) => replaced.push(message);
  other.send({ message: 'x', index: 0 });
  assert.deepStrictEqual([other.received, replaced], [[], ['x']]);
});

test('channels and calls draw ids from one counter', () => {
  const page = fakeWindow();
  page.install();
  page.addIpc();
  const { channel } = openChannel(page);
  page.window.invoke('first');
  assert.strictEqual(channel.id, 0);
  assert.deepStrictEqual(page.posted[0], { cmd: 'first', callback: 1, error: 2, inner: {} });
});

// The script the native side evaluates for a bulk payload of channel 0, message index 0.
const bulkScript = (dataId, index) =>
  `window.__QELT_INTERNALS__.fetchChannelData('__qelt_channel_fetch_data__', {'X-Channel-Data-Id': '${dataId}'})
                .then((response) => window.__QELT_INTERNALS__.runCallback(0, { message: response, index: ${index} }))
                .catch((error) => { console.error(error); window.__QELT_INTERNALS__.runCallback(0, { skip: true, index: ${index} }); })`;

test('bulk payloads are fetched from the channel scheme as JSON or as bytes', async () => {
  const requests = [];
  const answers = [
    response(200, 'application/json', '{"big":[1,2,3]}'),
    response(200, 'application/octet-stream', [7, 8, 9]),
  ];
  const page = fakeWindow({
    fetch: async (url, init) => {
      requests.push([url, init]);
      return answers.shift();
    },
  });
  page.install();
  const { received } = openChannel(page);
  page.run(bulkScript(1, 0));
  page.run(bulkScript(2, 1));
  await settle();

  assert.strictEqual(received.length, 2);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(received[0])), { big: [1, 2, 3] });
  assert.strictEqual(Object.prototype.toString.call(received[1]), '[object ArrayBuffer]');
  assert.deepStrictEqual([...new Uint8Array(received[1])], [7, 8, 9]);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(requests)), [
    ['qelt-channel://localhost/fetch', { method: 'GET', headers: { 'X-Channel-Data-Id': '1' } }],
    ['qelt-channel://localhost/fetch', { method: 'GET', headers: { 'X-Channel-Data-Id': '2' } }],
  ]);
});

test('the Windows engine fetches the http form of the scheme', async () => {
  const urls = [];
  const page = fakeWindow({
    userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120.0',
    fetch: async (url) => {
      urls.push(url);
      return response(200, 'application/json', '1');
    },
  });
  page.install();
  await page.window.__QELT_INTERNALS__.fetchChannelData('__qelt_channel_fetch_data__', {});
  assert.deepStrictEqual(urls, ['http://qelt-channel.localhost/fetch']);
});

test('a payload that cannot be fetched is reported and skipped, so later messages still arrive', async () => {
  const page = fakeWindow({ fetch: async () => response(404, '', '') });
  page.install();
  const { received, send } = openChannel(page);
  page.run(bulkScript(9, 0));
  send({ message: 'after', index: 1 });
  await settle();

  assert.deepStrictEqual(received, ['after']);
  assert.strictEqual(page.errors.length, 1);
  assert.strictEqual(page.errors[0][0].message, 'HTTP error! status: 404');
});
