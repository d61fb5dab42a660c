import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as r from '../scripts/records.js';
import { createNoticeBoard, createNoticeTracker } from '../scripts/notices.js';

test('parameter commands are device commands with their flat bodies', () => {
  assert.deepEqual(r.paramList(),
    ['execute_device_command', { request: { command: { type: 'core.param.list' } } }]);
  const cases = [
    [r.paramValueGet(2), { type: 'core.param.value.get', param_id: 2 }],
    [r.paramEditBegin(2), { type: 'core.param_edit.begin', param_id: 2 }],
    [r.paramEditValue(2, 1.7), { type: 'core.param_edit.value', param_id: 2, normalized_value: 1 }],
    [r.paramEditValue(2, -0.1), { type: 'core.param_edit.value', param_id: 2, normalized_value: 0 }],
    [r.paramEditValue(2, '-1.5 dB'), { type: 'core.param_edit.value', param_id: 2, value_text: '-1.5 dB' }],
    [r.paramEditEnd(2), { type: 'core.param_edit.end', param_id: 2 }],
  ];
  for (const [[command, args], expected] of cases) {
    assert.equal(command, 'execute_device_command');
    assert.deepEqual(args.request.command, expected);
  }
});

test('the parameter list keeps choices and drops entries without an id', () => {
  const reply = r.deviceResult({ ok: true, result: { ok: true, params: [
    { param_id: 0, display_name: 'Ceiling', value: 0.5, default_value: null, text: '-0.3 dB',
      step: null, kind: 'numeric', options: [] },
    { param_id: 9, display_name: 'Monitor', value: 0, default_value: 0, text: 'Off',
      step: null, kind: 'choice', options: ['Off', 'Bypass', 'Delta'] },
    { display_name: 'broken' },
  ] } });
  const params = r.readParamList(reply);
  assert.equal(params.length, 2);
  assert.deepEqual(params[0], { id: 0, name: 'Ceiling', value: 0.5, defaultValue: null,
    text: '-0.3 dB', kind: 'numeric', options: [] });
  assert.deepEqual(params[1].options, ['Off', 'Bypass', 'Delta']);
});

test('preset and settings records read as written, with safe defaults for odd values', () => {
  const library = r.readPresetLibrary({
    active: { dirty: true, name: 'Drums', preset_id: 'user:1' },
    catalog: { presets: [{ id: 'user:1', name: 'Drums', origin: 'user', tags: ['drums', 3],
      values: [{ active: false, label: 'Curve', normalized: 0.25, text: '2.0' }] }] },
  });
  assert.deepEqual(library.active, { presetId: 'user:1', name: 'Drums', dirty: true });
  assert.deepEqual(library.catalog[0].tags, ['drums']);
  assert.equal(library.catalog[0].origin, 'user');
  assert.deepEqual(library.catalog[0].values[0],
    { label: 'Curve', text: '2.0', normalized: 0.25, active: false });

  const os = r.readOversampling({
    metadata: { custom_factors: [2, 8, 32, 64], filter_orders: [6, 8, 10, 12],
      modes: [{ label: '16x (Default)', value: 'quality' }], strict_ceiling_options: [],
      default_state: { mode: 'quality' } },
    state: { adaa_enabled: true, custom_factor: 8, effective_factor: 16, filter_order: 8,
      mode: 'custom', strict_ceiling: 'limiter' },
  });
  assert.deepEqual(os.state, { mode: 'custom', customFactor: 8, effectiveFactor: 16,
    filterOrder: 8, adaaEnabled: true, strictCeiling: 'limiter' });
  assert.deepEqual(os.metadata.modes, [{ value: 'quality', label: '16x (Default)' }]);

  const consent = [[{ crash_reporting_consent: null }, null], [{ crash_reporting_consent: true }, true],
    [{ crash_reporting_consent: false }, false], [{}, null]];
  for (const [record, expected] of consent) {
    assert.equal(r.readCrashConsent(record), expected);
  }
  assert.deepEqual(r.readLanguageSettings({ language: 'zh-Hans', supported_languages: ['system', 'zh-Hans', 'xx'] }),
    { language: 'zh-Hans', supported: ['system', 'zh-Hans'] });
  assert.equal(r.readLanguageSettings({ language: 'zh-hans' }).language, 'system');
});

function level(peak) {
  const channel = (name) => ({ max_peak_db: peak, max_rms_db: -20, max_true_peak_db: -120, name,
    over_dbfs: false, over_true_peak: false, peak_db: peak, rms_db: -20, true_peak_db: -120 });
  return { ...channel(), channels: [channel('L'), channel('R')] };
}

test('a telemetry frame reads every section; nulls fall to the meter floor', () => {
  const frame = {
    clip_activity: ['soft_clip', 'bogus'],
    clip_output: level(-1), input: level(null), output: level(-0.5),
    clip_trace: { bucket_hz: 120, channels: [[{ activity: 'ceiling', bucket_index: 7, gain_reduction_db: -2,
      hard_gain_reduction_db: -1, original_db: 1.5, soft_gain_reduction_limit_db: -3 }], []] },
    curve_marker: { input_peak_db: -3 },
    curve_params: { ceiling_db: -0.3, clean_below_db: -6, curve: 2 },
    gain_reduction: { channels: [{ db: -1, max_db: -2, name: 'L' }, { db: 0, max_db: 0, name: 'R' }], db: -1, max_db: -2 },
    loudness: {
      input: { integrated: { lufs: -14.5, state: 'lufs' }, momentary: { state: 'silent' }, short_term: { lufs: null, state: 'lufs' } },
      output: { integrated: { state: 'no_gated_audio' }, momentary: { state: 'unmeasured' }, short_term: { state: 'unmeasured' } },
    },
    monitor: { loudness_match_db: null },
    processing: { session_id: 4, state: 'active' },
    sample_rate: 48000, seq: 12,
  };
  const { visible, frame: f } = r.readTelemetryResponse({ telemetry: frame, visible: true });
  assert.equal(visible, true);
  assert.equal(f.seq, 12);
  assert.equal(f.input.peakDb, -120);
  assert.equal(f.output.channels[1].peakDb, -0.5);
  assert.deepEqual(f.clipActivity, ['soft_clip', 'none']);
  assert.equal(f.clipTrace.channels[0][0].activity, 'ceiling');
  assert.equal(f.clipTrace.channels[0][0].index, 7);
  assert.deepEqual(f.loudness.input.integrated, { state: 'lufs', lufs: -14.5 });
  assert.deepEqual(f.loudness.input.shortTerm, { state: 'unmeasured', lufs: null });
  assert.deepEqual(f.curve, { curve: 2, ceilingDb: -0.3, cleanBelowDb: -6 });
  assert.equal(f.gainReduction.channels[0].maxDb, -2);
  assert.equal(f.loudnessMatchDb, null);
  assert.deepEqual(r.readTelemetryResponse({ telemetry: null, visible: false }), { visible: false, frame: null });
});

test('device events are told apart by their type', () => {
  const custom = (payload) => ({ payload, type: 'custom' });
  const cases = [
    [custom({ sequence: 3, type: 'brimlet.editor_shown.v1' }), { type: 'editor_shown', sequence: 3 }],
    [custom({ sequence: 4, type: 'brimlet.editor_hidden.v1' }), { type: 'editor_hidden', sequence: 4 }],
    [custom({ sequence: 5, type: 'brimlet.latency_changed.v1' }), { type: 'latency_changed', sequence: 5 }],
    [custom({ settings: { crash_reporting_consent: null }, type: 'brimlet.diagnostic_settings.v1' }),
      { type: 'diagnostic_settings', consent: null }],
    [{ payload: { type: 'param-values', values: [{ param_id: 3, value: 0.25 }, { param_id: 4, value: null }] },
      type: 'parameter' }, { type: 'param_values', values: [{ id: 3, value: 0.25 }] }],
    [{ code: 'INTERNAL', message: 'boom', type: 'pelvar.backend_error.v1' },
      { type: 'backend_error', code: 'INTERNAL', message: 'boom' }],
  ];
  for (const [message, expected] of cases) {
    assert.deepEqual(r.readDeviceEvent(message), expected);
  }
  const restored = r.readDeviceEvent(custom({ type: 'brimlet.project_state_restored.v1', state: {
    active_preset: { dirty: false, name: 'Default Preset', preset_id: 'factory:default' },
    clip_bounds_link: { linked: true }, meter_scale: 'lufs',
    oversampling: { state: { mode: 'quality' } }, phase_mode: { options: [], value: 'linear' },
  } }));
  assert.equal(restored.state.meterScale, 'lufs');
  assert.equal(restored.state.clipBoundsLinked, true);
  assert.equal(restored.state.activePreset.name, 'Default Preset');
});

test('the latency notice shows only for newer changes while visible', () => {
  const notices = createNoticeTracker(5);
  assert.equal(notices.latencyChanged(6), false, 'hidden page');
  notices.shown(7);
  assert.equal(notices.latencyChanged(6), false, 'replayed change older than the last show');
  assert.equal(notices.latencyChanged(8), true);
  notices.hidden();
  assert.equal(notices.latencyChanged(9), false);
  const fresh = createNoticeTracker(10);
  fresh.shown(null);
  assert.equal(fresh.latencyChanged(10), false, 'not newer than the number read at subscription');
  assert.equal(fresh.latencyChanged(11), true);
});

test('a refusal notice goes with the next accepted edit; other notices stay', () => {
  let timers = [];
  const line = { textContent: '', hidden: true };
  const board = createNoticeBoard(line, {
    setTimer: (fn) => { timers.push(fn); return fn; },
    clearTimer: (fn) => { timers = timers.filter((t) => t !== fn); },
  });
  board.accepted();
  assert.equal(line.hidden, true, 'nothing shown, nothing to clear');
  board.show('Not a value for Soft Clip: \u201cyes\u201d', { isRefusal: true });
  assert.equal(line.hidden, false);
  board.accepted();
  assert.equal(line.hidden, true, 'the next accepted edit clears the refusal');
  board.show('The latency changed', { sticky: true });
  board.accepted();
  assert.equal(line.hidden, false, 'a notice that is no refusal stays');
  assert.deepEqual(timers, [], 'a sticky notice has no timer');
  board.show('Not a value for Ceiling: \u201cloud\u201d', { isRefusal: true });
  board.show('The plug-in reported an error');
  board.accepted();
  assert.equal(line.hidden, false, 'a refusal replaced by another notice is no longer shown');
  timers.forEach((fn) => fn());
  assert.equal(line.hidden, true, 'a passing notice goes after a while');
});
