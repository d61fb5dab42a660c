import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mountControls } from '../scripts/controls.js';
import { fakeDocument } from './fake_document.js';

// The plug-in's side: reads "N dB" for the knob and "on"/"off" for the switch, refuses the rest.
function fakePlugin() {
  const sent = [];
  const invoke = (name, { request: { command } }) => {
    sent.push(command);
    const text = command.value_text;
    if (command.type === 'core.param_edit.value' && !/^-?\d+(\.\d+)? dB$|^(on|off)$/.test(text)) {
      return Promise.reject(`cannot read "${text}"`);
    }
    const shown = text === undefined ? {} : { value: 0.5, text: text.replace('-', '\u2212') };
    return Promise.resolve({ ok: true, result: { ok: true, ...shown } });
  };
  return { invoke, sent };
}

const PARAMS = [
  { id: 5, kind: 'numeric', options: [], value: 1, defaultValue: 1, text: '0.0 dB' },
  { id: 8, kind: 'choice', options: ['Off', 'On'], value: 1, defaultValue: 1, text: 'On' },
];

function mount() {
  const doc = fakeDocument();
  const root = doc.createElement('div');
  for (const slot of ['ceiling', 'soft_clip']) {
    const place = doc.createElement('div');
    place.dataset.param = slot;
    root.append(place);
  }
  const plugin = fakePlugin();
  const refused = [];
  const typing = {
    decimalComma: () => false, shown: (text) => text, accepted: () => {},
    refused: (name, text) => refused.push(`${name}: ${text}`),
  };
  const controls = mountControls(doc, root, PARAMS, plugin.invoke, () => {}, () => {}, typing);
  // The knob's field follows its name and dial; the switch's sits in its row's value box.
  const ceiling = root.querySelector('[data-param="ceiling"]').children[2];
  const softClip = root.querySelector('[data-param="soft_clip"]').children[1].children[1].children[2];
  controls.get(8).view.label((key) => ({ on: 'On', off: 'Off' }[key] ?? key));
  const settled = () => Promise.all([...controls.values()].map(({ control }) => control.settled()));
  return { doc, ceiling, softClip, plugin, refused, settled };
}

const edits = (sent) => sent.filter((c) => c.type === 'core.param_edit.value').map((c) => `${c.param_id} ${c.value_text}`);

test('leaving a value field hands on what was typed, as Enter does; Escape throws it away', async () => {
  const cases = [
    // [what the user does after typing, edits sent]
    ['Enter', ['5 -3 dB']],
    ['Tab', ['5 -3 dB']],
    ['a click elsewhere', ['5 -3 dB']],
    ['Escape', []],
  ];
  for (const [leave, expected] of cases) {
    const { doc, ceiling, plugin, settled } = mount();
    ceiling.focus();
    ceiling.typeText('-3');
    if (leave === 'a click elsewhere') doc.createElement('canvas').focus();
    else ceiling.key(leave);
    await settled();
    assert.deepEqual(edits(plugin.sent), expected, leave);
    assert.equal(doc.activeElement === ceiling, false, `${leave} leaves the field`);
    assert.equal(ceiling.value, expected.length ? '\u22123 dB' : '0.0 dB', `${leave}: the field shows the plug-in's value`);
  }
});

test('a field left without typing sends nothing; text that is no value is refused on leaving too', async () => {
  const { ceiling, softClip, plugin, refused, settled } = mount();
  ceiling.focus();
  ceiling.key('Tab');
  softClip.focus();
  softClip.typeText('off');
  softClip.key('Tab');
  ceiling.focus();
  ceiling.typeText('loud');
  ceiling.key('Tab');
  await settled();
  assert.deepEqual(edits(plugin.sent), ['8 off']);
  assert.deepEqual(refused, ['param.ceiling: loud']);
  assert.equal(ceiling.value, '0.0 dB');
});

test('the editor losing the focus commits the typed value, and the field then shows the plug-in\'s', async () => {
  const { doc, ceiling, plugin, settled } = mount();
  ceiling.focus();
  ceiling.typeText('-6');
  // The window loses the focus: the field hears blur, but stays the document's active element.
  ceiling.fire('blur');
  doc.activeElement = ceiling;
  await settled();
  assert.deepEqual(edits(plugin.sent), ['5 -6 dB']);
  assert.equal(ceiling.value, '\u22126 dB');
});
