import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakePlugin } from './fake_plugin.js';
import { createSettings } from '../scripts/settings.js';

test('settings load from the plug-in; a failed read keeps its default', async () => {
  const errors = [];
  const p = fakePlugin({
    'brimlet.get_language_settings': { language: 'ja', supported_languages: ['system', 'en', 'ja'] },
    'brimlet.get_hover_help': 'hidden',
    'brimlet.get_meter_scale': 'lufs',
    'brimlet.get_loudness_reference': null,
    'brimlet.get_frame_rate': new Error('[INTERNAL] busy'),
    'brimlet.get_diagnostic_settings': { crash_reporting_consent: null },
    'brimlet.get_preset_change_snap_adjust': { preset_change_snap_adjust_enabled: true },
  });
  const settings = createSettings(p.invoke);
  const state = await settings.load((e) => errors.push(e));
  assert.deepEqual(state, {
    language: 'ja', supportedLanguages: ['system', 'en', 'ja'], hoverHelp: 'hidden', meterScale: 'lufs',
    loudnessReference: null, frameRate: 60, crashConsent: null, snapAdjust: true,
  });
  assert.deepEqual(errors, ['[INTERNAL] busy']);
});

test('each setter sends the plug-in\'s argument and keeps its answer', async () => {
  const p = fakePlugin({
    'brimlet.set_language_settings': { language: 'zh-Hans', supported_languages: ['system', 'zh-Hans'] },
    'brimlet.set_hover_help': 'hidden',
    'brimlet.set_meter_scale': 'lufs',
    'brimlet.set_loudness_reference': -14,
    'brimlet.set_frame_rate': 30,
    'brimlet.set_diagnostic_settings': { crash_reporting_consent: false },
    'brimlet.set_preset_change_snap_adjust_settings': { preset_change_snap_adjust_enabled: true },
  });
  const settings = createSettings(p.invoke);
  const cases = [
    ['language', 'zh-Hans', { language: 'zh-Hans' }],
    ['hoverHelp', 'hidden', { hover_help: 'hidden' }],
    ['meterScale', 'lufs', { meter_scale: 'lufs' }],
    ['loudnessReference', -14, { loudness_reference: -14 }],
    ['frameRate', 30, { frame_rate: 30 }],
    ['crashConsent', false, { crash_reporting_consent: false }],
    ['snapAdjust', true, { preset_change_snap_adjust_enabled: true }],
  ];
  for (const [key, value, args] of cases) {
    const state = await settings.set(key, value);
    const { type, ...sent } = p.sent.at(-1);
    assert.deepEqual(sent, args, key);
    assert.equal(state[key], value, key);
  }
});
