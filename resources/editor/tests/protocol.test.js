import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bridgeUrlFrom, connect, createBridgeTransport, createWebViewTransport,
} from '../scripts/protocol.js';

// A WebSocket double: records what the page sends and lets the test play the bridge.
class FakeSocket {
  constructor(readyState = 0) {
    this.readyState = readyState;
    this.sent = [];
    this.listeners = {};
  }
  addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { this.emit('close', {}); }
  emit(type, event) { for (const fn of this.listeners[type] || []) fn(event); }
  open() { this.readyState = 1; this.emit('open', {}); }
  reply(message) { this.emit('message', { data: JSON.stringify(message) }); }
}

test('bridge calls wait for the open, go out in order and settle by id', async () => {
  const socket = new FakeSocket();
  const bridge = createBridgeTransport(socket);
  const first = bridge.invoke('get_plugin_info');
  const second = bridge.invoke('brimlet.set_frame_rate', { rate: 60 });
  assert.deepEqual(socket.sent, []);
  socket.open();
  assert.deepEqual(socket.sent, [
    { id: 1, command: 'get_plugin_info', args: {} },
    { id: 2, command: 'brimlet.set_frame_rate', args: { rate: 60 } },
  ]);
  // Replies may come in any order.
  socket.reply({ error: '[INVALID_ARGUMENT] bad', id: 2 });
  socket.reply({ id: 1, result: { plugin_name: 'Brimlet Pro' } });
  assert.deepEqual(await first, { plugin_name: 'Brimlet Pro' });
  await assert.rejects(second, (error) => error === '[INVALID_ARGUMENT] bad');
});

test('window-only commands fail soft in the browser', async () => {
  const socket = new FakeSocket(1);
  const bridge = createBridgeTransport(socket);
  assert.equal(await bridge.invoke('begin_gui_resize_drag', {}), null);
  assert.deepEqual(socket.sent, [], 'a known window-only command is not sent at all');
  const other = bridge.invoke('some_shell_command');
  socket.reply({ error: 'Command unavailable in browser', id: 1 });
  assert.equal(await other, null);
});

test('bridge subscriptions carry a channel token and receive pushes for their channel only', async () => {
  const socket = new FakeSocket(1);
  const bridge = createBridgeTransport(socket);
  const events = [];
  const subscribed = bridge.subscribe('subscribe_device_events', (m) => events.push(m));
  assert.deepEqual(socket.sent[0], {
    id: 1, command: 'subscribe_device_events', args: { channel: '__CHANNEL__:1' },
  });
  socket.reply({ id: 1, result: { ok: true } });
  const unsubscribe = await subscribed;
  socket.reply({ channel: 1, message: { type: 'custom', payload: { sequence: 1 } } });
  socket.reply({ channel: 7, message: 'not ours' });
  unsubscribe();
  socket.reply({ channel: 1, message: 'after unsubscribe' });
  assert.deepEqual(events, [{ type: 'custom', payload: { sequence: 1 } }]);
});

test('a closed bridge rejects calls in flight and later calls', async () => {
  const socket = new FakeSocket(1);
  const bridge = createBridgeTransport(socket);
  const inFlight = bridge.invoke('get_plugin_info');
  socket.emit('close', {});
  await assert.rejects(inFlight, /closed/);
  await assert.rejects(bridge.invoke('get_plugin_info'), /closed/);
});

test('the web view transport passes calls and channels to the native page scripts', async () => {
  const calls = [];
  const closed = [];
  class Channel {
    constructor(onmessage) { this.onmessage = onmessage; this.id = 5; }
    toIPC() { return '__CHANNEL__:5'; }
    close() { closed.push(this.id); }
  }
  let fail = false;
  const win = {
    Channel,
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (fail) throw new Error('Command not found: subscribe_device_events');
      return { ok: true };
    },
  };
  const view = createWebViewTransport(win);
  await view.invoke('get_plugin_info');
  const unsubscribe = await view.subscribe('subscribe_device_events', () => {});
  assert.deepEqual(calls, [
    ['get_plugin_info', {}],
    ['subscribe_device_events', { channel: '__CHANNEL__:5' }],
  ]);
  unsubscribe();
  fail = true;
  await assert.rejects(view.subscribe('subscribe_device_events', () => {}), /Command not found/);
  assert.deepEqual(closed, [5, 5], 'a refused subscription releases its channel');
});

test('the transport follows the page address', () => {
  const cases = [
    ['?bridge=ws%3A%2F%2F127.0.0.1%3A5%2F%3Ftoken%3Dabc', 'ws://127.0.0.1:5/?token=abc'],
    ['?bridge=http%3A%2F%2Fexample.com', null],
    ['', null],
  ];
  for (const [search, expected] of cases) {
    assert.equal(bridgeUrlFrom(search), expected, search);
  }
  const urls = [];
  const t = connect({ location: { search: '?' + 'bridge=ws://127.0.0.1:9/' } },
    (url) => { urls.push(url); return new FakeSocket(); });
  assert.equal(t.mode, 'bridge');
  assert.deepEqual(urls, ['ws://127.0.0.1:9/']);
  assert.equal(connect({ location: { search: '' }, invoke() {}, Channel: class {} }).mode, 'webview');
  assert.equal(connect({ location: { search: '' } }), null);
});
