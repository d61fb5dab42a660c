import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createParamController } from '../scripts/params.js';
import { attachSwitchClicks } from '../scripts/switch_clicks.js';

// A switch (Bypass: off by default) on a plug-in double that answers every command; the clock
// is the test's: `later(ms)` lets that much time pass.
function bench(value) {
  const log = [];
  const invoke = (name, args) => {
    const { command } = args.request;
    const kind = command.type.replace('core.param_edit.', '');
    log.push(command.normalized_value === undefined ? kind : `${kind}=${command.normalized_value}`);
    const reply = { ok: true, value: command.normalized_value ?? value, text: '' };
    return Promise.resolve({ ok: true, result: reply });
  };
  const bypass = { id: 2, kind: 'choice', options: ['Off', 'On'], value, defaultValue: 0, text: '' };
  const control = createParamController(invoke, bypass);
  let now = 0;
  let timers = [];
  const button = new EventTarget();
  const clicks = attachSwitchClicks(button, control, {
    waitMs: 250,
    setTimer: (fn, ms) => { const timer = { fn, at: now + ms }; timers.push(timer); return timer; },
    clearTimer: (timer) => { timers = timers.filter((t) => t !== timer); },
  });
  const later = (ms) => {
    now += ms;
    for (const timer of timers.filter((t) => t.at <= now)) {
      timers = timers.filter((t) => t !== timer);
      timer.fn();
    }
  };
  const event = (type, detail) => Object.assign(new Event(type), { detail });
  const press = () => button.dispatchEvent(event('pointerdown', 0));
  // A click with its count as the browser gives it (0 for a click from the keyboard).
  const release = (count) => button.dispatchEvent(event('click', count));
  const click = (count) => {
    if (count > 0) press();
    release(count);
  };
  return { control, log, click, press, release, later, clicks };
}

test('a double-click puts a switch at its default as one gesture, a click flips it', async () => {
  const cases = [
    // [what, start, steps, gestures the host hears, end value]
    ['a click', 0, ['click', 300], ['begin', 'value=1', 'end'], 1],
    ['a double-click on the default', 0, ['click', 120, 'double', 300], [], 0],
    ['a double-click away from the default', 1, ['click', 120, 'double', 300], ['begin', 'value=0', 'end'], 0],
    // A second press that comes late in the wait still belongs to the double-click.
    ['a slow double-click', 0, ['click', 240, 'press', 150, 'release2', 300], [], 0],
    ['a triple-click', 1, ['click', 100, 'double', 100, 'triple', 300], ['begin', 'value=0', 'end'], 0],
    // Keys act at once, and a click waiting is carried out first.
    ['Space on the switch', 0, ['key'], ['begin', 'value=1', 'end'], 1],
    ['two clicks far apart', 0, ['click', 300, 'click', 300], ['begin', 'value=1', 'end', 'begin', 'value=0', 'end'], 0],
  ];
  for (const [what, start, steps, gestures, end] of cases) {
    const { control, log, click, press, release, later } = bench(start);
    const act = {
      click: () => click(1), double: () => click(2), triple: () => click(3), key: () => click(0),
      press, release2: () => release(2),
    };
    for (const step of steps) {
      if (typeof step === 'number') later(step);
      else act[step]();
    }
    await control.settled();
    assert.deepEqual(log, gestures, what);
    assert.equal(control.value, end, what);
  }
});

test('a click still waiting when the editor is hidden is carried out then', async () => {
  const { control, log, click, clicks, later } = bench(0);
  click(1);
  clicks.letGo();
  later(300);
  await control.settled();
  assert.deepEqual(log, ['begin', 'value=1', 'end']);
});
