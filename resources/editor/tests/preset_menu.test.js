import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakePlugin } from './fake_plugin.js';
import { createPresetLibrary } from '../scripts/presets.js';
import { checkPresetName, presetActions, runPresetAction } from '../scripts/preset_menu.js';

const catalog = { presets: [
  { id: 'factory:0', name: 'Default Preset', origin: 'factory', tags: [], values: [] },
  { id: 'user:1', name: 'Drums', origin: 'user', tags: [], values: [] },
] };
const t = (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key);

async function libraryOn(activeId, name) {
  const libraryState = { catalog, active: { preset_id: activeId, name, dirty: false } };
  const p = fakePlugin({
    'brimlet.list_presets': catalog,
    'brimlet.get_active_preset': { preset_id: activeId, name, dirty: true },
    'brimlet.save_user_preset': libraryState,
    'brimlet.overwrite_user_preset': libraryState,
    'brimlet.rename_user_preset': libraryState,
    'brimlet.delete_user_preset': libraryState,
  });
  const library = createPresetLibrary(p.invoke);
  await library.load();
  p.sent.length = 0;
  return { p, library };
}

test('menu actions on a user preset and on a factory preset', async () => {
  const cases = [
    // [active, action, what the user answers, commands sent]
    ['user:1', 'save', [], [{ type: 'brimlet.overwrite_user_preset', preset_id: 'user:1' }]],
    ['factory:0', 'save', ['  Loud  '], [{ type: 'brimlet.save_user_preset', name: 'Loud' }]],
    ['user:1', 'save_as', ['Drums 2'], [{ type: 'brimlet.save_user_preset', name: 'Drums 2' }]],
    ['user:1', 'save_as', [null], []],
    ['user:1', 'save_as', ['   '], []],
    ['user:1', 'rename', ['Kit'], [{ type: 'brimlet.rename_user_preset', preset_id: 'user:1', name: 'Kit' }]],
    ['user:1', 'rename', ['Drums'], []],
    ['user:1', 'delete', [true], [{ type: 'brimlet.delete_user_preset', preset_id: 'user:1' }]],
    ['user:1', 'delete', [null], []],
    ['factory:0', 'delete', [], []],
    ['factory:0', 'overwrite', [], []],
    ['user:1', 'overwrite', [true], [{ type: 'brimlet.overwrite_user_preset', preset_id: 'user:1' }]],
    ['user:1', 'overwrite', [null], []],
  ];
  for (const [active, action, answers, expected] of cases) {
    const { p, library } = await libraryOn(active, active === 'user:1' ? 'Drums' : 'Default Preset');
    const questions = [];
    const ask = (question) => { questions.push(question.kind); return Promise.resolve(answers.shift()); };
    await runPresetAction(action, library, ask, t);
    assert.deepEqual(p.sent, expected, `${action} on ${active}`);
    assert.equal(answers.length, 0, `${action} on ${active} asked as often as expected (${questions})`);
  }
});

test('only the user\'s own presets offer overwrite, rename and delete', async () => {
  const own = await libraryOn('user:1', 'Drums');
  assert.deepEqual(presetActions(own.library), { save: true, save_as: true, overwrite: true, rename: true, delete: true });
  const factory = await libraryOn('factory:0', 'Default Preset');
  assert.deepEqual(presetActions(factory.library), { save: true, save_as: true, overwrite: false, rename: false, delete: false });
});

test('a preset name over the limit is refused with the limit, one like a factory preset\'s is warned of', async () => {
  const { library } = await libraryOn('user:1', 'Drums');
  const names = (key, values) => (key === 'preset.name.factory:0' ? 'Standard' : t(key, values));
  const cases = [
    ['Drums 2', {}],
    ['x'.repeat(64), {}],
    [` ${'x'.repeat(64)} `, {}],
    ['\u{1F941}'.repeat(64), {}], // characters, not UTF-16 units or bytes
    ['x'.repeat(65), { error: 'preset.name_too_long {"limit":64,"length":65}' }],
    ['default preset', { warning: 'preset.name_factory {"name":"Standard"}' }],
    ['Standard', { warning: 'preset.name_factory {"name":"Standard"}' }],
  ];
  for (const [name, expected] of cases) {
    assert.deepEqual(checkPresetName(name, library, names), expected, name);
  }
});
