import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakePlugin } from './fake_plugin.js';
import { createPresetLibrary } from '../scripts/presets.js';

const catalog = { presets: [
  { id: 'factory:0', name: 'Default Preset', origin: 'factory', tags: [], values: [] },
  { id: 'user:1', name: 'Drums', origin: 'user', tags: [], values: [] },
] };

test('the library loads, steps and applies with the plug-in\'s answers', async () => {
  const p = fakePlugin({
    'brimlet.list_presets': catalog,
    'brimlet.get_active_preset': { dirty: true, name: 'Drums', preset_id: 'user:1' },
    'brimlet.step_active_preset': { active: { dirty: false, name: 'Default Preset', preset_id: 'factory:0' } },
  });
  const seen = [];
  const library = createPresetLibrary(p.invoke, (s) => seen.push(s.active.dirty));
  await library.load();
  assert.deepEqual(library.groups().user.map((x) => x.id), ['user:1']);
  assert.equal(library.isUserPreset('user:1'), true);
  assert.equal(library.isUserPreset('factory:0'), false);
  await library.step('previous');
  assert.deepEqual(p.sent.at(-2), { type: 'brimlet.step_active_preset', step: 'previous' });
  assert.equal(library.state.active.presetId, 'factory:0');
  assert.deepEqual(seen, [true, false]);
});

test('library operations send their arguments and take the new catalog', async () => {
  const library_state = { active: { dirty: false, name: 'Bass', preset_id: 'user:2' },
    catalog: { presets: [...catalog.presets, { id: 'user:2', name: 'Bass', origin: 'user', tags: [], values: [] }] } };
  const p = fakePlugin({
    'brimlet.save_user_preset': library_state,
    'brimlet.rename_user_preset': library_state,
    'brimlet.overwrite_user_preset': library_state,
    'brimlet.delete_user_preset': new Error('[NOT_FOUND] no such preset'),
  });
  const library = createPresetLibrary(p.invoke);
  await library.save('Bass');
  await library.rename('user:2', 'Bass 2');
  await library.overwrite('user:2');
  assert.equal(library.state.catalog.length, 3);
  assert.equal(library.state.active.name, 'Bass');
  await assert.rejects(library.remove('user:9'), (e) => e === '[NOT_FOUND] no such preset');
  assert.equal(library.state.catalog.length, 3, 'a failed delete leaves the list as it was');
  assert.deepEqual(p.sent, [
    { type: 'brimlet.save_user_preset', name: 'Bass' },
    { type: 'brimlet.rename_user_preset', preset_id: 'user:2', name: 'Bass 2' },
    { type: 'brimlet.overwrite_user_preset', preset_id: 'user:2' },
    { type: 'brimlet.delete_user_preset', preset_id: 'user:9' },
  ]);
});

test('after an edit the page asks for the active preset again, folding asks that overlap', async () => {
  let dirty = false;
  let asked = 0;
  const invoke = (name, args) => {
    assert.equal(args.request.command.type, 'brimlet.get_active_preset');
    asked += 1;
    return Promise.resolve({ ok: true, result: { dirty, name: 'Default Preset', preset_id: 'initial-state' } });
  };
  const marks = [];
  const library = createPresetLibrary(invoke, (s) => marks.push(s.active.dirty));
  dirty = true;
  const first = library.refreshActive();
  library.refreshActive();
  library.refreshActive();
  await first;
  await new Promise((r) => setImmediate(r));
  assert.equal(library.state.active.dirty, true);
  assert.equal(asked, 2, 'one ask on its way and one more after it');
  assert.deepEqual(marks, [true, true]);
});

test('a preset change resets the held maxima', async () => {
  const active = { active: { dirty: false, name: 'Drums', preset_id: 'user:1' } };
  const p = fakePlugin({ 'brimlet.apply_preset': active, 'brimlet.step_active_preset': active,
    'brimlet.reset_telemetry_maxima': null });
  const library = createPresetLibrary(p.invoke);
  await library.apply('user:1');
  await library.step('next');
  assert.deepEqual(p.sent.map((c) => c.type), ['brimlet.apply_preset', 'brimlet.reset_telemetry_maxima',
    'brimlet.step_active_preset', 'brimlet.reset_telemetry_maxima']);
});

test('while the user\'s newest pick waits for its answer, older answers and reads do not put the selector back', async () => {
  const entry = (id) => ({ dirty: false, name: id, preset_id: id });
  const p = fakePlugin({
    'brimlet.list_presets': catalog,
    'brimlet.get_active_preset': entry('user:1'),
    'brimlet.apply_preset': (command) => ({ active: entry(command.preset_id) }),
    'brimlet.reset_telemetry_maxima': {},
  }, { manual: true });
  const library = createPresetLibrary(p.invoke);
  const loaded = library.load();
  while (await p.answerNext());
  await loaded;
  // An edit's read of the active preset, then two keys down the selector, before any answer.
  const refreshed = library.refreshActive();
  const picks = [library.apply('factory:0'), library.apply('user:1')];
  library.apply('factory:0');
  const shown = [];
  while (await p.answerNext()) shown.push(library.state.active.presetId);
  await Promise.all([refreshed, ...picks]);
  assert.ok(shown.slice(0, -1).every((id) => id === 'factory:0'), `shown while the newest pick waits: ${shown}`);
  assert.equal(library.state.active.presetId, 'factory:0');
});
