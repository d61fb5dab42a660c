import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mountControls } from '../scripts/controls.js';
import { fakeDocument } from './fake_document.js';

// A plug-in that is slow to answer, on the page's own controls. Time is the test's: one step is a
// millisecond. The plug-in handles each command `lateMs` after the page sent it, in the order
// sent, and its reply reaches the page `lateMs` after that; every 16 ms it pushes every
// parameter's value as it has it then, and a value-get is answered with the value it had when the
// page asked. So whatever reaches the page carries a value older than the page's latest edit
// while that edit travels. Everything reaches the page in the order it left the plug-in, the
// user's input in the order it was made; while the page is stalled nothing reaches it, and all
// that came meanwhile is handled in one burst after.
const PARAMS = [
  { id: 1, kind: 'numeric', options: [], defaultValue: 2 / 3 },
  { id: 2, kind: 'choice', options: ['Off', 'On'], defaultValue: 0 },
  { id: 7, kind: 'choice', options: ['Off', 'On'], defaultValue: 1 },
  { id: 8, kind: 'choice', options: ['Off', 'On'], defaultValue: 1 },
];
const SLOTS = { 1: 'output_gain', 2: 'bypass', 7: 'inflate', 8: 'soft_clip' };
const textOf = (value) => `${(value * 36 - 24).toFixed(1)} dB`;

function lateBench({ values, lateMs = 40, stall = null }) {
  const plugin = new Map(Object.entries(values).map(([id, v]) => [Number(id), v]));
  let now = 0;
  const toPlugin = []; // { at, handle }
  const toPage = []; // { at, deliver }
  const idle = () => new Promise((resolve) => setImmediate(resolve));
  // In the order of arrival; what arrives at the same time keeps the order it was sent in.
  const arrive = (message) => {
    const after = toPage.findIndex((m) => m.at > message.at);
    toPage.splice(after < 0 ? toPage.length : after, 0, message);
  };
  const reach = (deliver, at = now + lateMs) => arrive({ at, deliver });

  const invoke = (name, { request: { command } }) => new Promise((resolve) => {
    const asked = plugin.get(command.param_id);
    toPlugin.push({
      at: now + lateMs,
      handle: () => {
        let reply = { ok: true };
        if (command.type === 'core.param_edit.value') {
          plugin.set(command.param_id, command.normalized_value);
          reply = { ok: true, value: command.normalized_value, text: textOf(command.normalized_value) };
        } else if (command.type === 'core.param.value.get') {
          reply = { ok: true, value: asked, text: textOf(asked) };
        }
        reach(() => resolve({ ok: true, result: reply }));
      },
    });
  });

  const doc = fakeDocument();
  const root = doc.createElement('div');
  for (const slot of Object.values(SLOTS)) {
    const place = doc.createElement('div');
    place.dataset.param = slot;
    root.append(place);
  }
  const params = PARAMS.map((p) => ({ ...p, value: plugin.get(p.id), text: textOf(plugin.get(p.id)) }));
  const controls = mountControls(doc, root, params, invoke, (e) => { throw e; }, undefined, undefined, undefined,
    () => now);
  const slot = (id) => root.querySelector(`[data-param="${SLOTS[id]}"]`);
  const knob = (id) => slot(id).children.find((c) => c.className === 'knob');
  const switchButton = (id) => slot(id).children.find((c) => c.className === 'switch-row').children[0];
  const shown = (id) => controls.get(id).control.value;

  // The page takes a push as main.js does: each value goes to its control.
  const push = (pushed) => Object.assign(() => {
    for (const [id, value] of pushed) controls.get(id)?.control.hostValue(value);
  }, { values: new Map(pushed) });
  const input = {
    wheel: (id) => knob(id).fire('wheel', { deltaY: -1, shiftKey: false }),
    arrow: (id) => knob(id).fire('keydown', { key: 'ArrowUp', shiftKey: false }),
    // A drag 10 px up, half a tenth of the range.
    drag: (id) => {
      const at = { pointerId: 1, button: 0, buttons: 1, shiftKey: false };
      knob(id).fire('pointerdown', { ...at, clientY: 100 });
      knob(id).fire('pointermove', { ...at, clientY: 90 });
      knob(id).fire('pointerup', { ...at, buttons: 0, clientY: 90 });
    },
    // Space on a focused switch: a click with no count.
    space: (id) => switchButton(id).fire('click', { detail: 0, timeStamp: now }),
  };

  // One millisecond: the plug-in handles what is due and pushes every 16 ms, and the page takes
  // what has reached it unless it is stalled. True as soon as `stop(message)` holds for a message
  // taken; the rest of that millisecond comes with the next call.
  let pushedAt = -1;
  async function tick(stop = () => false) {
    while (toPlugin.length && toPlugin[0].at <= now) toPlugin.shift().handle();
    if (now % 16 === 0 && pushedAt !== now) {
      pushedAt = now;
      reach(push([...plugin]));
    }
    if (!stall || now < stall.from || now >= stall.to) {
      while (toPage.length && toPage[0].at <= now) {
        const message = toPage.shift();
        message.deliver();
        await idle();
        if (stop(message)) return true;
      }
    }
    await idle();
    now += 1;
    return false;
  }
  async function run(until) {
    while (now <= until) await tick();
  }
  return {
    plugin,
    shown,
    run,
    // The user's input, made `at` ms and reaching the page as it comes.
    user(at, kind, id) {
      arrive({ at, deliver: () => input[kind](id) });
    },
    // The host moves a parameter at the current time.
    host(id, value) { plugin.set(id, value); },
    // The value the page shows right after it took the first push carrying `value` for `id`,
    // running as far as `until` ms for it.
    async shownWithFirstPush(id, value, until) {
      while (now <= until) {
        if (await tick((message) => message.deliver.values?.get(id) === value)) return shown(id);
      }
      return null;
    },
  };
}

const SPEEDS = [
  ['answering late', {}],
  ['stalled, then all in one burst', { stall: { from: 15, to: 1015 } }],
];

test('ten notches, ten arrow keys or a drag and five notches move a knob ten steps with the plug-in answering late', async () => {
  const wrong = [];
  const tenth = (kind) => Array(10).fill(kind);
  for (const [what, options] of SPEEDS) {
    // Each a tenth of the range up, one input every 10 ms.
    for (const [kind, kinds] of [
      ['ten notches', tenth('wheel')], ['ten arrow keys', tenth('arrow')],
      ['a drag and five notches', ['drag', ...tenth('wheel').slice(5)]],
    ]) {
      const bench = lateBench({ values: { 1: 0.5, 2: 0, 7: 1, 8: 1 }, ...options });
      kinds.forEach((k, n) => bench.user(10 * n, k, 1));
      await bench.run(4000);
      const ends = [bench.plugin.get(1), bench.shown(1)];
      if (ends.some((v) => Math.abs(v - 0.6) > 1e-9)) wrong.push(`${what}, ${kind}: the plug-in ends at ${ends[0]}, the knob at ${ends[1]}`);
    }
  }
  assert.deepEqual(wrong, []);
});

test('two flips of a switch end where it began with the plug-in answering late', async () => {
  const wrong = [];
  for (const [what, options] of SPEEDS) {
    for (const id of [2, 7, 8]) {
      for (const start of [0, 1]) {
        const bench = lateBench({ values: { 1: 0.5, 2: 0, 7: 1, 8: 1, [id]: start }, ...options });
        bench.user(0, 'space', id);
        bench.user(100, 'space', id);
        await bench.run(4000);
        const ends = [bench.plugin.get(id), bench.shown(id)];
        if (ends.some((v) => v !== start)) wrong.push(`${what}: switch ${id} from ${start} ends at ${ends[0]}, shows ${ends[1]}`);
      }
    }
  }
  assert.deepEqual(wrong, []);
});

test("a value the host sets shows with its first push, and after the page's own edit is answered", async () => {
  const cases = [
    // [when the host sets Output Gain to 0.25 (ms), a wheel notch at 0 or none, the value shown
    // right after the first push carrying 0.25, where the knob ends]
    [200, false, 0.25, 0.25],
    // The plug-in had the host's value before the edit: the edit wins, and the pushes of the
    // host's value that reach the page before the edit's answer do not show.
    [60, true, 0.51, 0.51],
    // After it: the host's value comes after the edit's answer and shows at once.
    [130, true, 0.25, 0.25],
  ];
  for (const [hostAt, notch, withPush, end] of cases) {
    const bench = lateBench({ values: { 1: 0.5, 2: 0, 7: 1, 8: 1 } });
    if (notch) bench.user(0, 'wheel', 1);
    await bench.run(hostAt);
    bench.host(1, 0.25);
    const first = await bench.shownWithFirstPush(1, 0.25, hostAt + 200);
    assert.equal(first === null ? null : Math.round(first * 100) / 100, withPush, `host at ${hostAt} ms: shown with the push`);
    await bench.run(1000);
    assert.ok(Math.abs(bench.shown(1) - end) < 1e-9, `host at ${hostAt} ms: the knob ends at ${bench.shown(1)}`);
    assert.ok(Math.abs(bench.plugin.get(1) - end) < 1e-9, `host at ${hostAt} ms: the plug-in ends at ${bench.plugin.get(1)}`);
  }
});
