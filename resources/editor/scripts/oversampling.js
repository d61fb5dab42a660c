// The oversampling settings as the page edits them: mode, custom factor, filter order, ADAA and
// strict ceiling (one command that takes the mode and any of the others), the phase mode, and the
// clip-bounds link of the curve's handles. Every answer replaces the page's copy, unless a newer
// edit of the user's waits for its own (own_setting.js); a project restore replaces all of it at
// once.
import { createOwnSetting } from './own_setting.js';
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
  // Each shows the user's choice until the plug-in has answered the newest edit of it.
  const onShow = () => publish();
  const edit = createOwnSetting(readOversampling({}), {
    overlay: (said, own) => ({ ...said, state: { ...said.state, ...own } }), onShow,
  });
  const phase = createOwnSetting(readPhaseMode({}), { overlay: (said, own) => ({ ...said, value: own }), onShow });
  const linked = createOwnSetting(false, { onShow });
  const state = {
    get edit() { return edit.shown; },
    get phase() { return phase.shown; },
    get linked() { return linked.shown; },
  };
  function call(type, body) {
    const [name, args] = deviceCommand(type, body);
    return invoke(name, args).then(deviceResult);
  }
  function publish() {
    onChange(state);
    return state;
  }
  const change = (setting, mine, send) => setting.edit(mine, send).then(() => state);
  const setEdit = (mine, body) => change(edit, mine, () => call('brimlet.set_oversampling', body).then(readOversampling));

  return {
    state,
    async load() {
      await Promise.all([
        edit.read(() => call('brimlet.get_oversampling').then(readOversampling)),
        phase.read(() => call('brimlet.get_phase_mode').then(readPhaseMode)),
        linked.read(() => call('brimlet.get_clip_bounds_link').then((link) => link?.linked === true)),
      ]);
      return publish();
    },
    setMode: (mode) => setEdit({ mode }, { mode }),
    // One detail field; the mode in force (the one the user chose last) travels with it, as the
    // command requires a mode.
    setDetail(field, value) {
      const argument = DETAIL_ARGUMENTS[field];
      if (!argument) return Promise.reject(new Error(`unknown oversampling field ${field}`));
      return setEdit({ [field]: value }, { mode: state.edit.state.mode, [argument]: value });
    },
    setPhaseMode: (value) => change(phase, value, () => call('brimlet.set_phase_mode', { phase_mode: value }).then(readPhaseMode)),
    setLinked: (on) => change(linked, on, () => call('brimlet.set_clip_bounds_link', { linked: on })
      .then((answer) => answer?.linked === true)),
    // The project's settings came back with a restored project.
    restore(editorState) {
      edit.take(editorState.oversampling);
      phase.take(editorState.phaseMode);
      linked.take(editorState.clipBoundsLinked);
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
