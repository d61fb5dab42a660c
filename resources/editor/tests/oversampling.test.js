import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakePlugin } from './fake_plugin.js';
import { createOversampling, latencyOf } from '../scripts/oversampling.js';

const edit = (mode, more = {}) => ({
  state: { mode, custom_factor: 8, effective_factor: 16, filter_order: 8, adaa_enabled: true, strict_ceiling: 'limiter', ...more },
  metadata: { modes: [], custom_factors: [2, 8, 32, 64], filter_orders: [6, 8, 10, 12], strict_ceiling_options: [] },
});

test('detail edits carry the mode in force; phase, link and restore replace the page\'s copy', async () => {
  const p = fakePlugin({
    'brimlet.get_oversampling': edit('custom'),
    'brimlet.get_phase_mode': { value: 'linear_phase', options: [] },
    'brimlet.get_clip_bounds_link': { linked: false },
    'brimlet.set_oversampling': edit('custom', { filter_order: 12 }),
    'brimlet.set_phase_mode': { value: 'minimum_phase', options: [] },
    'brimlet.set_clip_bounds_link': { linked: true },
  });
  const os = createOversampling(p.invoke);
  await os.load();
  await os.setDetail('filterOrder', 12);
  await os.setDetail('adaaEnabled', false);
  await os.setDetail('strictCeiling', 'hard_clip');
  await os.setDetail('customFactor', 32);
  await os.setPhaseMode('minimum_phase');
  await os.setLinked(true);
  assert.deepEqual(p.sent.slice(3), [
    { type: 'brimlet.set_oversampling', mode: 'custom', filter_order: 12 },
    { type: 'brimlet.set_oversampling', mode: 'custom', adaa_enabled: false },
    { type: 'brimlet.set_oversampling', mode: 'custom', strict_ceiling: 'hard_clip' },
    { type: 'brimlet.set_oversampling', mode: 'custom', custom_factor: 32 },
    { type: 'brimlet.set_phase_mode', phase_mode: 'minimum_phase' },
    { type: 'brimlet.set_clip_bounds_link', linked: true },
  ]);
  assert.equal(os.state.edit.state.filterOrder, 12);
  assert.equal(os.state.phase.value, 'minimum_phase');
  assert.equal(os.state.linked, true);
  await assert.rejects(os.setDetail('mode', 'off'));
});

test('the latency shown follows factor, phase, filter order, strict ceiling and sample rate', () => {
  const state = (effectiveFactor, filterOrder, strictCeiling) => ({ effectiveFactor, filterOrder, strictCeiling });
  const cases = [
    // The plug-in's first settings at 48 kHz: four linear-phase stages and 24 samples of look-ahead.
    [state(16, 8, 'limiter'), 'linear_phase', 48000, 86],
    [state(16, 8, 'off'), 'linear_phase', 48000, 62],
    [state(1, 8, 'off'), 'linear_phase', 48000, 0],
    [state(1, 8, 'limiter'), 'minimum_phase', 44100, 22],
    [state(64, 12, 'hard_clip'), 'minimum_phase', 96000, 10],
    [state(2, 6, 'limiter'), 'minimum_phase', 96000, 2 + 48],
  ];
  for (const [os, phase, rate, samples] of cases) {
    assert.equal(latencyOf(os, phase, rate).samples, samples, `${JSON.stringify(os)} ${phase} ${rate}`);
  }
  assert.equal(latencyOf(state(16, 8, 'off'), 'linear_phase', 48000).ms.toFixed(3), '1.292');
  assert.equal(latencyOf(state(16, 8, 'off'), 'linear_phase', null), null, 'unknown before audio runs');
});

test('while the user\'s newest edit waits for its answer, older answers do not put the settings back', async () => {
  const p = fakePlugin({
    'brimlet.get_oversampling': edit('quality'),
    'brimlet.get_phase_mode': { value: 'linear_phase', options: [] },
    'brimlet.get_clip_bounds_link': { linked: false },
    'brimlet.set_oversampling': (command) => edit(command.mode, command.adaa_enabled === undefined ? {} : { adaa_enabled: command.adaa_enabled }),
    'brimlet.set_phase_mode': (command) => ({ value: command.phase_mode, options: [] }),
  }, { manual: true });
  const os = createOversampling(p.invoke);
  const loaded = os.load();
  while (await p.answerNext());
  await loaded;
  // Two steps down the mode list and ADAA off, then two phase modes, before any answer.
  const edits = [os.setMode('ultra'), os.setMode('custom'), os.setDetail('adaaEnabled', false),
    os.setPhaseMode('minimum_phase'), os.setPhaseMode('linear_phase')];
  assert.deepEqual(p.sent.at(-3), { type: 'brimlet.set_oversampling', mode: 'custom', adaa_enabled: false },
    'a detail carries the mode the user chose last');
  const shown = [];
  for (let n = 0; n < 4; n += 1) {
    await p.answerNext();
    const { edit: { state }, phase } = os.state;
    shown.push(`${state.mode} ${state.adaaEnabled} ${phase.value}`);
  }
  assert.deepEqual(shown, Array(4).fill('custom false linear_phase'), 'shown while the newest edits wait');
  while (await p.answerNext());
  await Promise.all(edits);
  assert.equal(`${os.state.edit.state.mode} ${os.state.edit.state.adaaEnabled} ${os.state.phase.value}`,
    'custom false linear_phase');
});
