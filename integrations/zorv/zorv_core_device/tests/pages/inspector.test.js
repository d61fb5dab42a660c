// The inspector page's script in a realm of its own, with a small fake document and a fake
// window.invoke that answers as the plug-in's command set does (or as a test tells it to).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const html = fs.readFileSync(path.join(__dirname, '..', '..', 'pages', 'inspector.html'), 'utf8');
const script = html.slice(html.indexOf('<script>') + '<script>'.length, html.indexOf('</script>'));

class FakeElement {
  constructor(tag) {
    this.tagName = tag;
    this.children = [];
    this.listeners = {};
    this.textContent = '';
    this.value = '';
    this.selectedIndex = -1;
  }
  appendChild(child) {
    this.children.push(child);
    if (this.tagName === 'select' && this.selectedIndex < 0) this.selectedIndex = 0;
    return child;
  }
  addEventListener(type, listener) {
    (this.listeners[type] = this.listeners[type] || []).push(listener);
  }
  fire(type) {
    (this.listeners[type] || []).forEach((listener) => listener({ type }));
  }
  set textContent(text) {
    this._text = text;
    if (text === '') this.children = [];
  }
  get textContent() {
    return this._text;
  }
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
const settleAll = async () => {
  for (let i = 0; i < 50; i += 1) await settle();
};

// `answer(command, args)` gives the reply, or throws to reject the call; every call is kept.
function page(answer, { withInvoke = true } = {}) {
  const ids = {};
  for (const id of ['title', 'subtitle', 'status', 'params']) ids[id] = new FakeElement('div');
  ids.title.textContent = 'Builtin Device';
  ids.subtitle.textContent = 'CoreDevice Inspector';
  const calls = [];
  const sandbox = {
    document: {
      getElementById: (id) => ids[id],
      createElement: (tag) => new FakeElement(tag),
    },
  };
  sandbox.window = sandbox;
  if (withInvoke) {
    sandbox.invoke = (command, args) => {
      calls.push(command === 'execute_device_command' ? args.request.command : { command });
      try {
        return Promise.resolve(answer(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    };
  }
  vm.createContext(sandbox);
  vm.runInContext(script, sandbox);
  const rows = () => ids.params.children;
  return { ids, calls, rows };
}

const params = [
  { param_id: 1, display_name: 'Gain', kind: 'numeric', options: [], step: null, text: '0.5 dB', value: 0.5 },
  { param_id: 2, display_name: 'Mode', kind: 'choice', options: ['A', 'B', 'C'], step: null, text: 'B', value: 0.5 },
  { param_id: 3, display_name: 'Solo', kind: 'choice', options: ['Only'], step: null, text: 'Only', value: 0 },
];

function standard(command, args, overrides = {}) {
  if (command in overrides) return overrides[command](args);
  if (command === 'get_plugin_info') return { plugin_name: 'Test Device' };
  if (command === 'get_build_info') return { build_timestamp: '2026-12-16' };
  const device = args.request.command;
  if (device.type === 'core.param.list') return { ok: true, result: { ok: true, params } };
  if (device.type === 'core.param_edit.value') {
    return { ok: true, result: { ok: true, text: `t${device.normalized_value}`, value: device.normalized_value } };
  }
  return { ok: true, result: { ok: true } };
}

test('loading names the device, shows the build time and one row per parameter', async () => {
  const { ids, rows } = page((c, a) => standard(c, a));
  await settleAll();
  assert.strictEqual(ids.title.textContent, 'Test Device');
  assert.strictEqual(ids.subtitle.textContent, 'CoreDevice Inspector \u00b7 Built: 2026-12-16');
  assert.deepStrictEqual(rows().map((row) => row.children[0].textContent), ['Gain (1)', 'Mode (2)', 'Solo (3)']);
  const [slider, text] = rows()[0].children.slice(1);
  assert.strictEqual(slider.step, '0.0001');
  assert.strictEqual(text.textContent, '0.5 dB (0.5000)');
  const mode = rows()[1].children[1];
  assert.deepStrictEqual(mode.children.map((option) => option.value), ['0', '0.5', '1']);
  assert.strictEqual(mode.selectedIndex, 1);
  const solo = rows()[2].children[1];
  assert.deepStrictEqual(solo.children.map((option) => option.value), ['0']);
});

test('what loading meets when something is missing or fails', async () => {
  const cases = [
    {
      name: 'no build time',
      overrides: { get_build_info: () => ({ build_timestamp: null }) },
      subtitle: 'CoreDevice Inspector',
    },
    { name: 'an empty build time', overrides: { get_build_info: () => ({ build_timestamp: '' }) }, subtitle: 'CoreDevice Inspector' },
    {
      name: 'a failing build time',
      overrides: { get_build_info: () => { throw new Error('Command not found: get_build_info'); } },
      subtitle: 'CoreDevice Inspector',
    },
    { name: 'no name', overrides: { get_plugin_info: () => ({}) }, title: 'Builtin Device' },
    {
      name: 'a failing list',
      overrides: { execute_device_command: () => { throw new Error('[INTERNAL] no'); } },
      status: 'Load failed: [INTERNAL] no',
    },
  ];
  for (const c of cases) {
    const { ids } = page((command, args) => standard(command, args, c.overrides));
    await settleAll();
    if (c.subtitle) assert.strictEqual(ids.subtitle.textContent, c.subtitle, c.name);
    if (c.title) assert.strictEqual(ids.title.textContent, c.title, c.name);
    if (c.status) assert.strictEqual(ids.status.textContent, c.status, c.name);
  }
  const { ids } = page(null, { withInvoke: false });
  await settleAll();
  assert.strictEqual(ids.status.textContent, 'Load failed: window.invoke is not available');
});

test('a dragged slider sends one value at a time and finally the last position', async () => {
  const held = [];
  const { calls, rows } = page((command, args) => {
    const device = command === 'execute_device_command' ? args.request.command : null;
    if (device && device.type === 'core.param_edit.value') {
      // Each value waits until the test lets it through.
      return new Promise((resolve) => held.push(() => resolve(standard(command, args))));
    }
    return standard(command, args);
  });
  await settleAll();
  const [slider, text] = rows()[0].children.slice(1);
  const sent = () => calls.filter((c) => c.type === 'core.param_edit.value').map((c) => c.normalized_value);

  slider.fire('mousedown');
  for (const value of ['0.1', '0.2', '0.3', '0.4']) {
    slider.value = value;
    slider.fire('input');
    await settleAll();
  }
  assert.strictEqual(text.textContent, '0.4000');
  assert.deepStrictEqual(sent(), [0.1]);
  held.shift()();
  await settleAll();
  assert.deepStrictEqual(sent(), [0.1, 0.4]);
  held.shift()();
  await settleAll();
  assert.strictEqual(text.textContent, 't0.4 (0.4000)');
  slider.fire('mouseup');
  slider.fire('mouseleave');
  await settleAll();
  const gesture = calls.filter((c) => c.type && c.type !== 'core.param.list').map((c) => c.type);
  assert.deepStrictEqual(gesture, [
    'core.param_edit.begin', 'core.param_edit.value', 'core.param_edit.value', 'core.param_edit.end',
  ]);
  assert.strictEqual(held.length, 0);
});

test('a failed edit runs its commands once more, and a second failure gives up', async () => {
  let failures = 0;
  const { calls, rows } = page((command, args) => {
    const device = command === 'execute_device_command' ? args.request.command : null;
    if (device && device.type === 'core.param_edit.value' && failures > 0) {
      failures -= 1;
      throw new Error('[INTERNAL] busy');
    }
    return standard(command, args);
  });
  await settleAll();
  const mode = rows()[1].children[1];
  const edits = () => calls.filter((c) => c.type && c.type !== 'core.param.list').map((c) => `${c.type} ${c.normalized_value ?? ''}`.trim());

  failures = 1;
  mode.selectedIndex = 2;
  mode.value = '1';
  mode.fire('change');
  await settleAll();
  assert.deepStrictEqual(edits(), ['core.param_edit.value 1', 'core.param_edit.value 1']);
  assert.strictEqual(mode.selectedIndex, 2);

  // Two failures: the request fails, and the next one of the parameter still runs.
  failures = 2;
  mode.value = '0';
  mode.fire('change');
  mode.fire('blur');
  await settleAll();
  assert.deepStrictEqual(edits().slice(2), [
    'core.param_edit.value 0', 'core.param_edit.value 0', 'core.param_edit.end',
  ]);
});
