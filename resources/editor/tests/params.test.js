import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ANSWER_WAIT_MS, STALL_COUNTS_MS, createParamController, dragValue, snap, stepSize,
} from '../scripts/params.js';
import { fakePlugin as answeringPlugin } from './fake_plugin.js';

// A plug-in double: answers every device command, and lets a test hold answers back.
function fakePlugin({ manual = false } = {}) {
  const plugin = answeringPlugin({
    'core.param_edit.begin': { ok: true },
    'core.param_edit.end': { ok: true },
    'core.param_edit.value': (command) => {
      const v = command.normalized_value ?? 0.5;
      return { ok: true, value: v, text: `${(v * 10).toFixed(1)} dB` };
    },
    'core.param.value.get': { ok: true, value: 0.3, text: '3.0 dB' },
  }, { manual });
  return { invoke: plugin.invoke, log: plugin.sent, answerNext: plugin.answerNext };
}

const ceiling = { id: 4, kind: 'numeric', options: [], value: 0.9, defaultValue: 0.97, text: '9.0 dB' };
const short = (log) => log.map((c) => c.type.replace('core.param_edit.', '') +
  (c.normalized_value !== undefined ? `=${c.normalized_value}` : c.value_text !== undefined ? `="${c.value_text}"` : ''));

test('a drag sends begin, the values and end in order, coalescing values while one is on its way', async () => {
  const plugin = fakePlugin({ manual: true });
  let accepted = 0;
  const control = createParamController(plugin.invoke, ceiling, { onAccepted: () => { accepted += 1; } });
  control.begin();
  control.set(0.5);
  control.set(0.6);
  await plugin.answerNext(); // begin answered; the first value goes out with the latest position
  control.set(0.7);
  control.set(0.8);
  control.end();
  while (await plugin.answerNext());
  await control.settled();
  assert.deepEqual(short(plugin.log), ['begin', 'value=0.6', 'value=0.8', 'end']);
  assert.equal(control.value, 0.8);
  assert.equal(control.text, '8.0 dB', 'the plug-in\'s own text is shown');
  assert.equal(accepted, 2, 'each value the plug-in took is announced');
});

test('double-click reset and typed values are whole gestures', async () => {
  const plugin = fakePlugin();
  const control = createParamController(plugin.invoke, ceiling);
  control.reset();
  control.edit('-1.5 dB');
  await control.settled();
  assert.deepEqual(short(plugin.log),
    ['begin', 'value=0.97', 'end', 'begin', 'value="-1.5 dB"', 'end']);
});

test('a gesture reaches the host only when a value changes', async () => {
  const plugin = fakePlugin();
  const atDefault = { ...ceiling, value: 0.97 };
  const control = createParamController(plugin.invoke, atDefault);
  control.begin(); // a click or a double-click: pressed and released without a move
  control.end();
  control.reset(); // already at the default
  control.begin();
  control.set(0.97); // a drag that never left the value
  control.end();
  control.edit(0.5); // a real change
  await control.settled();
  control.edit('5.0 dB'); // the text the control shows
  control.begin();
  control.set('5.0 dB'); // a curve-line drag that does not move
  control.end();
  await control.settled();
  assert.deepEqual(short(plugin.log), ['begin', 'value=0.5', 'end']);
});

test('a finished edit is announced once the plug-in has its end', async () => {
  const plugin = fakePlugin({ manual: true });
  let edited = 0;
  const control = createParamController(plugin.invoke, ceiling, { onEdited: () => { edited += 1; } });
  control.edit(0.2);
  await plugin.answerNext();
  await plugin.answerNext();
  assert.equal(edited, 0);
  await plugin.answerNext();
  await control.settled();
  assert.equal(edited, 1);
});

test('a typed text the plug-in refuses is reported as a refused value', async () => {
  const refusedTexts = [];
  const errors = [];
  const invoke = (name, args) => (args.request.command.type === 'core.param_edit.value'
    ? Promise.reject('[INVALID_ARGUMENT] Invalid Ceiling dB value')
    : Promise.resolve({ ok: true, result: { ok: true } }));
  let accepted = 0;
  const control = createParamController(invoke, ceiling, {
    onError: (e) => errors.push(e), onTextRefused: (text) => refusedTexts.push(text), onAccepted: () => { accepted += 1; },
  });
  control.edit('1e999 dB');
  await control.settled();
  assert.deepEqual(refusedTexts, ['1e999 dB']);
  assert.deepEqual(errors, []);
  assert.equal(accepted, 0, 'a refused value is no accepted edit');
  assert.equal(control.held, false);
});

test('host automation moves the control except while the user holds it', async () => {
  const plugin = fakePlugin();
  const seen = [];
  const control = createParamController(plugin.invoke, ceiling, { onChange: (s) => seen.push(s.value) });
  control.begin();
  control.set(0.2);
  control.hostValue(0.9);
  await control.settled();
  assert.equal(control.value, 0.2);
  control.end();
  assert.equal(control.hostValue(0.3), true, 'a moved value is taken');
  await control.settled();
  assert.equal(control.value, 0.3);
  assert.equal(control.text, '3.0 dB', 'the text of an automated value is read from the plug-in');
  assert.deepEqual(short(plugin.log), ['begin', 'value=0.2', 'end', 'core.param.value.get']);
  assert.ok(!seen.includes(0.9));
  const shown = seen.length;
  assert.equal(control.hostValue(0.3), false, 'the plug-in repeats the value it pushed before');
  await control.settled();
  assert.equal(plugin.log.length, 4, 'a value the control shows asks nothing');
  assert.equal(seen.length, shown);
});

test('a failed command is reported and later edits still go out', async () => {
  const errors = [];
  let fail = true;
  const sent = [];
  const invoke = (name, args) => {
    sent.push(args.request.command.type);
    if (fail) { fail = false; return Promise.reject('[INTERNAL] busy'); }
    return Promise.resolve({ ok: true, result: { ok: true, value: 0.1, text: 'x' } });
  };
  const control = createParamController(invoke, ceiling, { onError: (e) => errors.push(e) });
  control.edit(0.1);
  await control.settled();
  assert.deepEqual(errors, ['[INTERNAL] busy']);
  assert.deepEqual(sent, ['core.param_edit.begin', 'core.param_edit.value', 'core.param_edit.end']);
});

test('drags, steps and choices map to normalised values', () => {
  const choice = { kind: 'choice', options: ['Off', 'Bypass', 'Delta'] };
  const cases = [
    [dragValue(ceiling, 0.5, -100), 1],
    [dragValue(ceiling, 0.5, 20), 0.4],
    [dragValue(ceiling, 0.5, 20, true), 0.49],
    [dragValue(choice, 0, -70), 0.5],
    [snap(choice, 0.8), 1],
    [stepSize(ceiling), 0.01],
    [stepSize(ceiling, true), 0.001],
    [stepSize(choice, true), 0.5],
  ];
  for (const [actual, expected] of cases) {
    assert.ok(Math.abs(actual - expected) < 1e-9, `${actual} vs ${expected}`);
  }
});

test('an edit the plug-in leaves unanswered holds the page\'s value for a while of the page\'s own running time', async () => {
  const plugin = fakePlugin({ manual: true });
  let now = 0;
  const control = createParamController(plugin.invoke, ceiling, { now: () => now });
  control.edit(0.2);
  now = 100;
  assert.equal(control.hostValue(0.9), false, 'a push while the edit waits for its answer');
  // The page stood still for five seconds: that is no wait of the plug-in's.
  now += 5000;
  assert.equal(control.hostValue(0.9), false, 'a push after the page was stalled');
  for (let ran = 100 + STALL_COUNTS_MS; ran + 16 <= ANSWER_WAIT_MS; ran += 16) {
    now += 16;
    assert.equal(control.hostValue(0.9), false, `a push ${now} ms in`);
  }
  now += 32;
  assert.equal(control.hostValue(0.9), true, 'the plug-in\'s value shows once the wait is over');
  assert.equal(control.value, 0.9);
});

test('a move after a typed text starts from the plug-in\'s reading of it; a refused edit reads the value back', async () => {
  const plugin = fakePlugin({ manual: true });
  const control = createParamController(plugin.invoke, ceiling);
  control.edit('-1.5 dB'); // the plug-in reads it as 0.5
  control.move((v) => v + 0.01);
  control.move((v) => v + 0.01);
  assert.equal(control.value, 0.9, 'nothing to show before the plug-in read the text');
  while (await plugin.answerNext());
  await control.settled();
  assert.deepEqual(short(plugin.log), ['begin', 'value="-1.5 dB"', 'end', 'begin', 'value=0.51', 'end', 'begin', 'value=0.52', 'end']);
  assert.equal(control.value, 0.52);

  const failing = (name, args) => (args.request.command.type === 'core.param_edit.value'
    ? Promise.reject('[INTERNAL] busy')
    : Promise.resolve({ ok: true, result: { ok: true, value: 0.3, text: '3.0 dB' } }));
  const refused = createParamController(failing, ceiling, { onError: () => {} });
  refused.edit(0.6);
  assert.equal(refused.value, 0.6);
  await refused.settled();
  assert.equal(refused.value, 0.3, 'the value the plug-in kept shows again');
});
