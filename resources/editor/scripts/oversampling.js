// The oversampling settings as the page edits them: mode, custom factor, filter order, ADAA and
// strict ceiling (one command that takes the mode and any of the others), the phase mode, and the
// clip-bounds link of the curve's handles. Every answer replaces the page's copy; a project
// restore replaces all of it at once.
import {
  deviceCommand, deviceResult, readOversampling, readPhaseMode,
} from './records.js';

// The detail fields that "brimlet.set_oversampling" takes beside the mode, by the page's names.
const DETAIL_ARGUMENTS = {
  customFactor: 'custom_factor',
  filterOrder: 'filter_order',
  adaaEnabled: 'adaa_enabled',
  strictCeiling: 'strict_ceiling',
};

export function createOversampling(invoke, onChange = () => {}) {
  const state = {
    edit: readOversampling({}),
    phase: readPhaseMode({}),
    linked: false,
  };
  function call(type, body) {
    const [name, args] = deviceCommand(type, body);
    return invoke(name, args).then(deviceResult);
  }
  function publish() {
    onChange(state);
    return state;
  }
  const takeEdit = (answer) => { state.edit = readOversampling(answer); return publish(); };

  return {
    state,
    async load() {
      const [edit, phase, link] = await Promise.all([
        call('brimlet.get_oversampling'), call('brimlet.get_phase_mode'), call('brimlet.get_clip_bounds_link'),
      ]);
      state.edit = readOversampling(edit);
      state.phase = readPhaseMode(phase);
      state.linked = link?.linked === true;
      return publish();
    },
    setMode: (mode) => call('brimlet.set_oversampling', { mode }).then(takeEdit),
    // One detail field; the mode in force travels with it, as the command requires a mode.
    setDetail(field, value) {
      const argument = DETAIL_ARGUMENTS[field];
      if (!argument) return Promise.reject(new Error(`unknown oversampling field ${field}`));
      return call('brimlet.set_oversampling', { mode: state.edit.state.mode, [argument]: value }).then(takeEdit);
    },
    setPhaseMode: (value) => call('brimlet.set_phase_mode', { phase_mode: value }).then((answer) => {
      state.phase = readPhaseMode(answer);
      return publish();
    }),
    setLinked: (linked) => call('brimlet.set_clip_bounds_link', { linked }).then((answer) => {
      state.linked = answer?.linked === true;
      return publish();
    }),
    // The project's settings came back with a restored project.
    restore(editorState) {
      state.edit = editorState.oversampling;
      state.phase = editorState.phaseMode;
      state.linked = editorState.clipBoundsLinked;
      publish();
    },
  };
}

// Latency in samples at the base rate of each oversampling cascade, by its number of 2x stages
// (0 … 6): linear-phase filters, and minimum-phase filters by their order. These are the
// cascade's latencies as the plug-in rounds them for its latency report.
const LINEAR_LATENCY = [0, 53, 59, 61, 62, 62, 72];
const MINIMUM_LATENCY = {
  6: [0, 2, 3, 3, 4, 4, 4],
  8: [0, 3, 4, 5, 6, 6, 6],
  10: [0, 4, 6, 7, 7, 8, 8],
  12: [0, 5, 7, 9, 9, 10, 10],
};

// The plug-in's latency for these settings at a sample rate: the filters' delay, plus the strict
// ceiling limiter's look-ahead of half a millisecond. Null while the sample rate is unknown.
export function latencyOf(oversampling, phaseMode, sampleRate) {
  if (!(sampleRate > 0)) return null;
  const factor = oversampling.effectiveFactor;
  const stages = [1, 2, 4, 8, 16, 32, 64].indexOf(factor);
  const s = stages < 0 ? 2 : stages;
  const filters = phaseMode === 'minimum_phase'
    ? (MINIMUM_LATENCY[oversampling.filterOrder] ?? MINIMUM_LATENCY[8])[s]
    : LINEAR_LATENCY[s];
  const lookahead = oversampling.strictCeiling === 'limiter' ? Math.max(1, Math.floor(sampleRate * 0.0005 + 0.5)) : 0;
  const samples = filters + lookahead;
  return { samples, ms: (samples / sampleRate) * 1000 };
}
