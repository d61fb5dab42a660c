import { test } from 'node:test';
import assert from 'node:assert/strict';
import { INPUT_CLOCK_EVENT, createInputClock } from '../scripts/input_clock.js';
import { createParamController } from '../scripts/params.js';
import { attachSwitchClicks } from '../scripts/switch_clicks.js';

// A switch (Bypass: off by default) on a plug-in double that answers every command. The page's
// clock is the test's: `later(ms)` lets that much time pass. Events carry the time they were
// made (by default when they reach the page, `skew` ms off the page's clock, as the X server's
// times are in the plug-in's window); `note(time)` is the web-view host saying that every input
// made up to `time` has reached the page.
function bench(value, skew = 0) {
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
  const setTimer = (fn, ms) => { const timer = { fn, at: now + ms }; timers.push(timer); return timer; };
  const clearTimer = (timer) => { timers = timers.filter((t) => t !== timer); };
  const later = (ms) => {
    now += ms;
    for (const timer of timers.filter((t) => t.at <= now)) {
      timers = timers.filter((t) => t !== timer);
      timer.fn();
    }
  };
  const page = new EventTarget();
  const clock = createInputClock(page, { setTimer, clearTimer });
  const button = new EventTarget();
  const clicks = attachSwitchClicks(button, control, { waitMs: 250, clock });
  const event = (type, detail, at) => {
    const e = Object.assign(new Event(type), { detail });
    Object.defineProperty(e, 'timeStamp', { value: at ?? now + skew });
    return e;
  };
  const press = (at) => button.dispatchEvent(event('pointerdown', 0, at));
  // A click with its count as the browser gives it (0 for a click from the keyboard).
  const release = (count, at) => button.dispatchEvent(event('click', count, at));
  const click = (count) => {
    if (count > 0) press();
    release(count);
  };
  const note = (time) => page.dispatchEvent(Object.assign(new Event(INPUT_CLOCK_EVENT), { detail: time }));
  return { control, log, click, press, release, later, note, clicks };
}

test('a double-click puts a switch at its default as one gesture, a click flips it', async () => {
  const begin = 'begin';
  const end = 'end';
  const cases = [
    // [what, start, steps, gestures the host hears, end value]
    ['a click', 0, ['click', 300], [begin, 'value=1', end], 1],
    ['a double-click on the default', 0, ['click', 120, 'double', 300], [], 0],
    ['a double-click away from the default', 1, ['click', 120, 'double', 300], [begin, 'value=0', end], 0],
    // A second press that comes late in the wait still belongs to the double-click.
    ['a slow double-click', 0, ['click', 240, 'press', 150, 'release2', 300], [], 0],
    ['a triple-click', 1, ['click', 100, 'double', 100, 'triple', 300], [begin, 'value=0', end], 0],
    // Keys act at once, and a click waiting is carried out first.
    ['Space on the switch', 0, ['key'], [begin, 'value=1', end], 1],
    ['Space while a click waits', 0, ['click', 50, 'key', 300], [begin, 'value=1', end, begin, 'value=0', end], 0],
    ['two clicks far apart', 0, ['click', 300, 'click', 300], [begin, 'value=1', end, begin, 'value=0', end], 0],
    // The page decides by when the clicks were made, not by when they reached it: two clicks
    // made 400 ms apart that arrive together are two clicks, whatever count the browser gave.
    ['two clicks made 400 ms apart, arriving together', 0,
      [400, ['press', 0], ['release', 1, 20], ['press', 400], ['release', 1, 420], 300],
      [begin, 'value=1', end, begin, 'value=0', end], 0],
    ['the same, counted as a double-click', 0,
      [400, ['press', 0], ['release', 1, 20], ['press', 400], ['release', 2, 420], 300],
      [begin, 'value=1', end, begin, 'value=0', end], 0],
  ];
  // In the plug-in's window the web-view host says how far the input has reached the page: a
  // click is carried out once everything made within the wait after it has arrived, however
  // late, and the second click of a double-click made 80 ms after the first but held back 400 ms
  // on its way still makes one double-click.
  const late = [['note', 0], ['press', 0], ['note', 0], ['release', 1, 20], ['note', 20], 400,
    ['heard', []], ['press', 80], ['note', 80], ['release', 2, 100], ['note', 100], 300, ['note', 700]];
  cases.push(
    ['a double-click whose second click arrives 400 ms late, on the default', 0, late, [], 0],
    ['a double-click whose second click arrives 400 ms late, away from the default', 1, late,
      [begin, 'value=0', end], 0],
    ['a click waits for the host to have handed on what followed it', 0,
      [['note', 0], ['press', 0], ['note', 0], ['release', 1, 20], ['note', 20], 1000, ['heard', []],
        ['note', 260], ['heard', []], ['note', 271], ['heard', [begin, 'value=1', end]]],
      [begin, 'value=1', end], 1],
    ['two clicks made 400 ms apart, arriving together after the host held them', 0,
      [['note', 0], 500, ['press', 0], ['note', 0], ['release', 1, 20], ['note', 20], ['press', 400],
        ['note', 400], ['release', 1, 420], ['note', 420], ['heard', [begin, 'value=1', end]], ['note', 700]],
      [begin, 'value=1', end, begin, 'value=0', end], 0],
  );
  for (const [what, start, steps, gestures, endValue] of cases) {
    const { control, log, click, press, release, later, note } = bench(start);
    const act = {
      click: () => click(1), double: () => click(2), triple: () => click(3), key: () => click(0),
      press: (at) => press(at), release2: () => release(2), release, note,
      heard: async (expected) => {
        await control.settled();
        assert.deepEqual(log, expected, `${what}: so far`);
      },
    };
    for (const step of steps) {
      if (typeof step === 'number') later(step);
      else if (typeof step === 'string') act[step]();
      else await act[step[0]](...step.slice(1));
    }
    await control.settled();
    assert.deepEqual(log, gestures, what);
    assert.equal(control.value, endValue, what);
  }
});

// Before the web-view host has said anything, event times may lie far from the page's clock
// either way: a click still flips a moment after it, and a double-click still makes one.
test('clicks with no word from the host keep their timing whatever base event times are on', async () => {
  for (const skew of [-400_000, -300, 0, 300, 400_000]) {
    for (const [what, steps, gestures, endValue] of [
      ['a click', ['click', 260], ['begin', 'value=1', 'end'], 1],
      ['a double-click', ['click', 120, 'double', 400], [], 0],
      ['a slow double-click', ['click', 240, 'press', 150, 'release2', 400], [], 0],
    ]) {
      const { control, log, click, press, release, later } = bench(0, skew);
      const act = { click: () => click(1), double: () => click(2), press: () => press(), release2: () => release(2) };
      for (const step of steps) {
        if (typeof step === 'number') later(step);
        else act[step]();
      }
      await control.settled();
      assert.deepEqual(log, gestures, `${what}, event times ${skew} ms off`);
      assert.equal(control.value, endValue, `${what}, event times ${skew} ms off`);
    }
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
