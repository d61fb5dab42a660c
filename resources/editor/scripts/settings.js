// The editor's settings as the plug-in keeps them: language, hover help, meter scale, loudness
// reference, frame rate, crash-report consent and preset-change snap adjust. Each setter sends
// the plug-in's own argument and keeps what the plug-in answered.
import {
  FRAME_RATES, METER_SCALES, deviceCommand, deviceResult, readCrashConsent, readLanguageSettings,
} from './records.js';

export function createSettings(invoke, onChange = () => {}) {
  const state = {
    language: 'system',
    supportedLanguages: [],
    hoverHelp: 'shown',
    meterScale: 'dbfs',
    loudnessReference: null,
    frameRate: 60,
    crashConsent: null,
    snapAdjust: false,
  };
  function call(type, body) {
    const [name, args] = deviceCommand(type, body);
    return invoke(name, args).then(deviceResult);
  }
  const readers = {
    language(answer) {
      const settings = readLanguageSettings(answer);
      state.language = settings.language;
      state.supportedLanguages = settings.supported;
    },
    hoverHelp(answer) { state.hoverHelp = answer === 'hidden' ? 'hidden' : 'shown'; },
    meterScale(answer) { if (METER_SCALES.includes(answer)) state.meterScale = answer; },
    loudnessReference(answer) { state.loudnessReference = Number.isFinite(answer) ? answer : null; },
    frameRate(answer) { if (FRAME_RATES.includes(answer)) state.frameRate = answer; },
    crashConsent(answer) { state.crashConsent = readCrashConsent(answer); },
    snapAdjust(answer) { state.snapAdjust = answer && answer.preset_change_snap_adjust_enabled === true; },
  };
  const commands = {
    language: ['brimlet.get_language_settings', 'brimlet.set_language_settings', (v) => ({ language: v })],
    hoverHelp: ['brimlet.get_hover_help', 'brimlet.set_hover_help', (v) => ({ hover_help: v })],
    meterScale: ['brimlet.get_meter_scale', 'brimlet.set_meter_scale', (v) => ({ meter_scale: v })],
    loudnessReference: ['brimlet.get_loudness_reference', 'brimlet.set_loudness_reference',
      (v) => ({ loudness_reference: v })],
    frameRate: ['brimlet.get_frame_rate', 'brimlet.set_frame_rate', (v) => ({ frame_rate: v })],
    crashConsent: ['brimlet.get_diagnostic_settings', 'brimlet.set_diagnostic_settings',
      (v) => ({ crash_reporting_consent: v })],
    snapAdjust: ['brimlet.get_preset_change_snap_adjust', 'brimlet.set_preset_change_snap_adjust_settings',
      (v) => ({ preset_change_snap_adjust_enabled: v })],
  };

  return {
    state,
    // Reads every setting; one that fails keeps its default and is reported to `onError`.
    async load(onError = () => {}) {
      await Promise.all(Object.entries(commands).map(([key, [getter]]) =>
        call(getter).then(readers[key], onError)));
      onChange(state);
      return state;
    },
    async set(key, value) {
      const [, setter, body] = commands[key];
      readers[key](await call(setter, body(value)));
      onChange(state);
      return state;
    },
    // The plug-in reported new diagnostic settings (for example from another editor window).
    setCrashConsent(consent) {
      state.crashConsent = consent;
      onChange(state);
    },
  };
}
