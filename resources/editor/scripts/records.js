// The plug-in's JSON records as the page uses them, and the requests it sends. Readers accept
// what the plug-in writes and turn anything missing or malformed into a safe value (null, false,
// an empty list), so one odd record can never break drawing or the controls.

export const FLOOR_DB = -120;

function num(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}
function db(value) {
  const n = num(value);
  return n === null ? FLOOR_DB : n;
}
function str(value, fallback = '') {
  return typeof value === 'string' ? value : fallback;
}
function bool(value) {
  return value === true;
}
function list(value) {
  return Array.isArray(value) ? value : [];
}
function obj(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}
function pair(value, read) {
  const items = list(value);
  return [read(obj(items[0])), read(obj(items[1]))];
}

// ---- framework commands ----------------------------------------------------------------------

export const deviceCommand = (type, body = {}) =>
  ['execute_device_command', { request: { command: { ...body, type } } }];

export const paramList = () => deviceCommand('core.param.list');
export const paramValueGet = (paramId) => deviceCommand('core.param.value.get', { param_id: paramId });
export const paramEditBegin = (paramId) => deviceCommand('core.param_edit.begin', { param_id: paramId });
export const paramEditEnd = (paramId) => deviceCommand('core.param_edit.end', { param_id: paramId });
// A number is a normalised value; a string is a display text for the plug-in to parse.
export function paramEditValue(paramId, value) {
  return typeof value === 'string'
    ? deviceCommand('core.param_edit.value', { param_id: paramId, value_text: value })
    : deviceCommand('core.param_edit.value', {
      param_id: paramId, normalized_value: Math.min(1, Math.max(0, value)),
    });
}

// "execute_device_command" answers {"ok":true,"result":reply}; the page wants the reply.
export function deviceResult(answer) {
  return obj(answer).result;
}

export function readParam(entry) {
  const e = obj(entry);
  return {
    id: Number.isInteger(e.param_id) ? e.param_id : -1,
    name: str(e.display_name),
    value: num(e.value),
    defaultValue: num(e.default_value),
    text: str(e.text),
    kind: e.kind === 'choice' ? 'choice' : 'numeric',
    options: list(e.options).filter((o) => typeof o === 'string'),
  };
}

export function readParamList(reply) {
  return list(obj(reply).params).map(readParam).filter((p) => p.id >= 0);
}

export function readParamValue(reply) {
  const r = obj(reply);
  return { value: num(r.value), text: str(r.text) };
}

// ---- preset, settings and oversampling records ----------------------------------------------

export const LANGUAGES = ['system', 'en', 'ja', 'de', 'fr', 'es', 'zh-Hans'];
export const METER_SCALES = ['dbfs', 'lufs'];
export const FRAME_RATES = [30, 60];

function readChoice(option) {
  const o = obj(option);
  return { value: str(o.value), label: str(o.label) };
}

export function readActivePreset(record) {
  const r = obj(record);
  return { presetId: str(r.preset_id), name: str(r.name), dirty: bool(r.dirty) };
}

export function readPresetEntry(record) {
  const r = obj(record);
  return {
    id: str(r.id),
    name: str(r.name),
    tags: list(r.tags).filter((t) => typeof t === 'string'),
    origin: r.origin === 'user' ? 'user' : 'factory',
    values: list(r.values).map((v) => {
      const p = obj(v);
      return { label: str(p.label), text: str(p.text), normalized: num(p.normalized), active: bool(p.active) };
    }),
  };
}

export function readCatalog(record) {
  return list(obj(record).presets).map(readPresetEntry);
}

export function readPresetLibrary(record) {
  const r = obj(record);
  return { catalog: readCatalog(r.catalog), active: readActivePreset(r.active) };
}

export function readOversamplingState(record) {
  const r = obj(record);
  return {
    mode: str(r.mode, 'quality'),
    customFactor: num(r.custom_factor),
    effectiveFactor: num(r.effective_factor),
    filterOrder: num(r.filter_order),
    adaaEnabled: bool(r.adaa_enabled),
    strictCeiling: str(r.strict_ceiling, 'off'),
  };
}

export function readOversampling(record) {
  const r = obj(record);
  const m = obj(r.metadata);
  const ints = (v) => list(v).filter(Number.isInteger);
  return {
    state: readOversamplingState(r.state),
    metadata: {
      modes: list(m.modes).map(readChoice),
      customFactors: ints(m.custom_factors),
      filterOrders: ints(m.filter_orders),
      strictCeilingOptions: list(m.strict_ceiling_options).map(readChoice),
      defaultState: readOversamplingState(m.default_state),
    },
  };
}

export function readPhaseMode(record) {
  const r = obj(record);
  return { value: str(r.value), options: list(r.options).map(readChoice) };
}

export function readMonitor(record) {
  const r = obj(record);
  return { mode: str(r.mode, 'off'), loudnessMatch: bool(r.loudness_match) };
}

export function readLanguageSettings(record) {
  const r = obj(record);
  const language = LANGUAGES.includes(r.language) ? r.language : 'system';
  const supported = list(r.supported_languages).filter((l) => LANGUAGES.includes(l));
  return { language, supported: supported.length ? supported : LANGUAGES.slice() };
}

// true granted, false declined, null while the user has not chosen.
export function readCrashConsent(record) {
  const value = obj(record).crash_reporting_consent;
  return typeof value === 'boolean' ? value : null;
}

export function readEditorState(record) {
  const r = obj(record);
  return {
    phaseMode: readPhaseMode(r.phase_mode),
    oversampling: readOversampling(r.oversampling),
    activePreset: readActivePreset(r.active_preset),
    clipBoundsLinked: bool(obj(r.clip_bounds_link).linked),
    meterScale: METER_SCALES.includes(r.meter_scale) ? r.meter_scale : 'dbfs',
  };
}

// Where the support file was written: its folder and its name. Without a path the folder is the
// one the support file always has under the user's cache folder.
export function readSupportFile(record) {
  const path = str(obj(record).path);
  const cut = path.lastIndexOf('/');
  return cut > 0
    ? { folder: path.slice(0, cut), file: path.slice(cut + 1) }
    : { folder: 'Quorvane/Brimlet Pro/Support', file: 'Brimlet Pro Support.zip' };
}

// ---- telemetry frames ------------------------------------------------------------------------

export const CLIP_ACTIVITY = ['none', 'soft_clip', 'ceiling'];
const activity = (v) => (CLIP_ACTIVITY.includes(v) ? v : 'none');

function readLevelValues(r) {
  return {
    peakDb: db(r.peak_db),
    rmsDb: db(r.rms_db),
    maxPeakDb: db(r.max_peak_db),
    maxRmsDb: db(r.max_rms_db),
    overDbfs: bool(r.over_dbfs),
    truePeakDb: db(r.true_peak_db),
    maxTruePeakDb: db(r.max_true_peak_db),
    overTruePeak: bool(r.over_true_peak),
  };
}

// A channel's `overHeld`: an over came in an earlier frame since its held maximum last fell
// (holdOvers); its over marker shows that as well as the frame's own overs.
function readLevel(record) {
  const r = obj(record);
  return { ...readLevelValues(r), channels: pair(r.channels, (c) => ({ ...readLevelValues(c), overHeld: false })) };
}

// A loudness reading: a number in LUFS, or null with the reason in `state`.
function readLoudnessValue(record) {
  const r = obj(record);
  const state = ['unmeasured', 'silent', 'no_gated_audio', 'lufs'].includes(r.state) ? r.state : 'unmeasured';
  const lufs = state === 'lufs' ? num(r.lufs) : null;
  return { state: state === 'lufs' && lufs === null ? 'unmeasured' : state, lufs };
}

function readSideLoudness(record) {
  const r = obj(record);
  return {
    momentary: readLoudnessValue(r.momentary),
    shortTerm: readLoudnessValue(r.short_term),
    integrated: readLoudnessValue(r.integrated),
  };
}

function readBucket(record) {
  const r = obj(record);
  return {
    index: num(r.bucket_index) ?? 0,
    originalDb: db(r.original_db),
    gainReductionDb: num(r.gain_reduction_db) ?? 0,
    hardGainReductionDb: num(r.hard_gain_reduction_db) ?? 0,
    softGainReductionLimitDb: num(r.soft_gain_reduction_limit_db) ?? 0,
    activity: activity(r.activity),
  };
}

export function readTelemetryFrame(record) {
  const r = obj(record);
  const processing = obj(r.processing);
  const loudness = obj(r.loudness);
  const gr = obj(r.gain_reduction);
  const trace = obj(r.clip_trace);
  const curve = obj(r.curve_params);
  const traceChannels = list(trace.channels);
  return {
    seq: num(r.seq),
    sampleRate: num(r.sample_rate),
    processing: {
      state: ['active', 'bypassed', 'inactive'].includes(processing.state) ? processing.state : 'inactive',
      sessionId: num(processing.session_id),
    },
    input: readLevel(r.input),
    output: readLevel(r.output),
    clipOutput: readLevel(r.clip_output),
    loudness: { input: readSideLoudness(loudness.input), output: readSideLoudness(loudness.output) },
    gainReduction: {
      db: num(gr.db) ?? 0,
      maxDb: num(gr.max_db) ?? 0,
      channels: pair(gr.channels, (c) => ({ db: num(c.db) ?? 0, maxDb: num(c.max_db) ?? 0 })),
    },
    clipActivity: [activity(list(r.clip_activity)[0]), activity(list(r.clip_activity)[1])],
    clipTrace: {
      bucketHz: num(trace.bucket_hz) ?? 120,
      channels: [list(traceChannels[0]).map(readBucket), list(traceChannels[1]).map(readBucket)],
    },
    curve: {
      curve: num(curve.curve),
      ceilingDb: num(curve.ceiling_db),
      cleanBelowDb: num(curve.clean_below_db),
    },
    inputPeakDb: db(obj(r.curve_marker).input_peak_db),
    loudnessMatchDb: num(obj(r.monitor).loudness_match_db),
  };
}

// The plug-in flags an over only in the frame it came in, so a marker that followed the flag would
// be lit for one frame. Each channel's over stays held until the engineer clears it, which the
// page sees as the channel's held maximum falling (every reset of the maxima: a click on a meter,
// playback starting, a preset, another editor). Carries into `frame` the overs of `previous`, the
// frame that came before it (null for the first); a frame merged of several carries all of theirs.
export function holdOvers(frame, previous) {
  if (!previous) return frame;
  for (const side of ['input', 'output', 'clipOutput']) {
    frame[side].channels.forEach((channel, i) => {
      const before = previous[side].channels[i];
      channel.overHeld = channel.maxPeakDb >= before.maxPeakDb
        && (before.overDbfs || before.overTruePeak || before.overHeld);
    });
  }
  return frame;
}

// The answer of "brimlet.get_telemetry": null frame when nothing is new.
export function readTelemetryResponse(record) {
  const r = obj(record);
  return {
    visible: bool(r.visible),
    frame: r.telemetry && typeof r.telemetry === 'object' ? readTelemetryFrame(r.telemetry) : null,
  };
}

// ---- device events ---------------------------------------------------------------------------

// A device-event push is {"type":"custom","payload":...} for the product's own events; other
// framework events pass through with their type so that callers can ignore them.
export function readDeviceEvent(message) {
  const m = obj(message);
  if (m.type === 'parameter') {
    const values = list(obj(m.payload).values)
      .map((v) => ({ id: obj(v).param_id, value: num(obj(v).value) }))
      .filter((v) => Number.isInteger(v.id) && v.value !== null);
    return { type: 'param_values', values };
  }
  if (m.type === 'pelvar.backend_error.v1') {
    return { type: 'backend_error', code: str(m.code), message: str(m.message) };
  }
  if (m.type !== 'custom') {
    return { type: str(m.type, 'unknown'), raw: m };
  }
  const p = obj(m.payload);
  const sequence = Number.isInteger(p.sequence) && p.sequence >= 0 ? p.sequence : null;
  switch (p.type) {
    case 'brimlet.editor_shown.v1':
      return { type: 'editor_shown', sequence };
    case 'brimlet.editor_hidden.v1':
      return { type: 'editor_hidden', sequence };
    case 'brimlet.latency_changed.v1':
      return { type: 'latency_changed', sequence };
    case 'brimlet.project_state_restored.v1':
      return { type: 'project_state_restored', state: readEditorState(p.state) };
    case 'brimlet.diagnostic_settings.v1':
      return { type: 'diagnostic_settings', consent: readCrashConsent(p.settings) };
    default:
      return { type: 'custom', raw: p };
  }
}
