// The editor page's start: connects to the plug-in, loads the language, the parameters and the
// settings, follows the plug-in's events and runs the drawing loop while the editor is visible.
import { connect } from './protocol.js';
import * as records from './records.js';
import { applyTexts, resolveLanguage, translator } from './i18n.js';
import { mountControls } from './controls.js';
import { createFrameLoop, createTelemetryPoller } from './frame_loop.js';
import { createNoticeTracker } from './notices.js';
import { createPresetLibrary } from './presets.js';
import { createSettings } from './settings.js';
import { createTraceHistory, drawTrace } from './trace.js';
import { formatDb } from './meter_scale.js';
import { createMeterScaleCache, drawGainReduction, drawLevelMeter, fitCanvas } from './meters.js';

const diagnostics = window.__brimletPageDiagnostics;
diagnostics.send({ event: 'script' });

const $ = (id) => document.getElementById(id);

function deviceCall(transport, type, body) {
  const [name, args] = records.deviceCommand(type, body);
  return transport.invoke(name, args).then(records.deviceResult);
}

function showNotice(text) {
  const notice = $('notice');
  notice.textContent = text;
  notice.hidden = !text;
}

function loudnessText(value) {
  return value.state === 'lufs' ? formatDb(value.lufs) : '\u2013';
}

// Rebuilds the preset selector: factory and user groups, the active preset selected.
function renderPresets(state, groups, t) {
  const select = $('preset-select');
  const fragments = [];
  for (const [origin, key] of [['factory', 'preset.factory'], ['user', 'preset.user']]) {
    if (!groups[origin].length) continue;
    const group = document.createElement('optgroup');
    group.label = t(key);
    for (const preset of groups[origin]) {
      group.append(new Option(preset.name, preset.id, false, preset.id === state.active.presetId));
    }
    fragments.push(group);
  }
  select.replaceChildren(...fragments);
  select.value = state.active.presetId;
  $('preset-dirty').hidden = !state.active.dirty;
}

// The oversampling selector (the current mode is listed even when it is the unlisted custom one)
// and the status line's oversampling, phase and strict-ceiling texts.
let phaseLabel = '';
function renderOversampling(oversampling, phase, t) {
  const { state, metadata } = oversampling;
  const select = $('oversampling-mode');
  const options = metadata.modes.map((m) => new Option(m.label, m.value));
  if (!metadata.modes.some((m) => m.value === state.mode)) {
    options.push(new Option(`${state.effectiveFactor ?? ''}x`, state.mode));
  }
  select.replaceChildren(...options);
  select.value = state.mode;
  if (phase) {
    phaseLabel = phase.options.find((o) => o.value === phase.value)?.label ?? phase.value;
  }
  const strict = metadata.strictCeilingOptions.find((o) => o.value === state.strictCeiling)?.label
    ?? state.strictCeiling;
  $('status-oversampling').textContent = t('status.oversampling', { factor: state.effectiveFactor ?? '' });
  $('status-phase').textContent = phaseLabel ? t('status.phase', { mode: phaseLabel }) : '';
  $('status-strict').textContent = t('status.strict_ceiling', { mode: strict });
}

async function start() {
  const root = $('editor');
  const systemLanguages = navigator.languages || [navigator.language];
  let languageCode = resolveLanguage('system', systemLanguages);
  let t = translator(languageCode);
  const transport = connect(window);
  if (!transport) {
    applyTexts(root, t);
    showNotice(t('notice.disconnected'));
    return;
  }
  if (transport.mode === 'bridge' && typeof window.invoke !== 'function') {
    // The page protocol's own entry point, so that the diagnostics reach the plug-in here too.
    window.invoke = transport.invoke;
  }
  const logError = (error) => diagnostics.reportError(error instanceof Error ? error : new Error(String(error)));
  const call = (type, body) => deviceCall(transport, type, body);

  const settingsStore = createSettings((name, args) => transport.invoke(name, args));
  const settings = await settingsStore.load(logError);
  languageCode = resolveLanguage(settings.language, systemLanguages);
  t = translator(languageCode);
  document.documentElement.lang = languageCode;

  const params = records.readParamList(await call('core.param.list'));
  const controls = mountControls(document, root, params, (name, args) => transport.invoke(name, args), logError);
  applyTexts(root, t);
  for (const { view } of controls.values()) view.label(t);

  const presets = createPresetLibrary((name, args) => transport.invoke(name, args),
    (state) => renderPresets(state, presets.groups(), t));
  $('preset-prev').addEventListener('click', () => presets.step('previous').catch(logError));
  $('preset-next').addEventListener('click', () => presets.step('next').catch(logError));
  $('preset-select').addEventListener('change', (e) => presets.apply(e.target.value).catch(logError));
  await presets.load().catch(logError);

  // Oversampling mode and the status line.
  const modeSelect = $('oversampling-mode');
  modeSelect.addEventListener('change', () => call('brimlet.set_oversampling', { mode: modeSelect.value })
    .then((answer) => renderOversampling(records.readOversampling(answer), null, t)).catch(logError));
  Promise.all([call('brimlet.get_oversampling'), call('brimlet.get_phase_mode')])
    .then(([os, phase]) => renderOversampling(records.readOversampling(os), records.readPhaseMode(phase), t))
    .catch(logError);

  // Monitor: off, bypass, delta, and loudness match.
  const monitorButtons = [...document.querySelectorAll('[data-monitor]')];
  const renderMonitor = (answer) => {
    const monitor = records.readMonitor(answer);
    for (const button of monitorButtons) {
      button.setAttribute('aria-checked', String(button.dataset.monitor === monitor.mode));
    }
    $('loudness-match').checked = monitor.loudnessMatch;
  };
  for (const button of monitorButtons) {
    button.addEventListener('click', () => call('brimlet.set_monitor_mode', { mode: button.dataset.monitor })
      .then(renderMonitor).catch(logError));
  }
  $('loudness-match').addEventListener('change', (e) => call('brimlet.set_monitor_loudness_match', { enabled: e.target.checked })
    .then(renderMonitor).catch(logError));
  call('brimlet.get_monitor').then(renderMonitor).catch(logError);

  const sequence = await transport.invoke('brimlet.notice_sequence').catch(() => 0);
  const notices = createNoticeTracker(typeof sequence === 'number' ? sequence : (sequence?.sequence ?? 0));

  const ratio = window.devicePixelRatio || 1;
  const scaleFor = createMeterScaleCache();
  const meters = [
    ['meter-input', (f) => f.input],
    ['meter-output', (f) => f.output],
    ['meter-clip-output', (f) => f.clipOutput],
  ].map(([id, pick]) => ({ canvas: $(id), ctx: $(id).getContext('2d'), pick }));
  const grCanvas = $('meter-gr');
  const grCtx = grCanvas.getContext('2d');
  let latest = null;
  let drawn = null;
  // Four seconds at the plug-in's 120 buckets per second.
  const trace = createTraceHistory(480);
  const traceCanvas = $('trace');
  const traceCtx = traceCanvas.getContext('2d');
  let session = null;

  const poller = createTelemetryPoller(
    (cursor) => call('brimlet.get_telemetry', cursor === null ? {} : { after_seq: cursor })
      .then(records.readTelemetryResponse),
    (frame) => {
      if (frame.processing.sessionId !== session) {
        session = frame.processing.sessionId;
        trace.reset();
      }
      trace.add(frame.clipTrace.channels);
      latest = frame;
    },
    () => performance.now());

  function draw() {
    poller.poll();
    if (!latest || latest === drawn) return;
    drawn = latest;
    const scale = scaleFor(settings.meterScale, settings.loudnessReference);
    for (const meter of meters) {
      fitCanvas(meter.canvas, ratio);
      drawLevelMeter(meter.ctx, meter.canvas.width, meter.canvas.height, meter.pick(latest), scale, ratio);
    }
    fitCanvas(grCanvas, ratio);
    drawGainReduction(grCtx, grCanvas.width, grCanvas.height, latest.gainReduction, ratio);
    fitCanvas(traceCanvas, ratio);
    drawTrace(traceCtx, traceCanvas.width, traceCanvas.height, trace);
    $('readout-input-tp').textContent = formatDb(latest.input.maxPeakDb);
    $('readout-output-tp').textContent = `${t('meter.true_peak')} ${formatDb(latest.output.maxTruePeakDb)}`;
    const cells = { in: latest.loudness.input, out: latest.loudness.output };
    for (const [side, values] of Object.entries(cells)) {
      $(`lufs-${side}-m`).textContent = loudnessText(values.momentary);
      $(`lufs-${side}-s`).textContent = loudnessText(values.shortTerm);
      $(`lufs-${side}-i`).textContent = loudnessText(values.integrated);
    }
  }

  const loop = createFrameLoop({
    requestFrame: (fn) => window.requestAnimationFrame(fn),
    cancelFrame: (handle) => window.cancelAnimationFrame(handle),
    onFrame: draw,
  });
  loop.setDocumentVisible(document.visibilityState !== 'hidden');
  document.addEventListener('visibilitychange', () => loop.setDocumentVisible(document.visibilityState !== 'hidden'));
  notices.shown(null);

  for (const meter of meters) {
    meter.canvas.addEventListener('click', () => call('brimlet.reset_telemetry_maxima').catch(logError));
  }
  $('loudness-reset').addEventListener('click', () => call('brimlet.reset_integrated_loudness').catch(logError));

  await transport.subscribe('subscribe_device_events', (message) => {
    const event = records.readDeviceEvent(message);
    switch (event.type) {
      case 'param_values':
        for (const { id, value } of event.values) controls.get(id)?.control.hostValue(value);
        break;
      case 'editor_shown':
        notices.shown(event.sequence);
        loop.setEditorShown(true);
        break;
      case 'editor_hidden':
        notices.hidden();
        loop.setEditorShown(false);
        break;
      case 'latency_changed':
        if (notices.latencyChanged(event.sequence)) showNotice(t('notice.latency'));
        break;
      case 'project_state_restored':
        settings.meterScale = event.state.meterScale;
        renderOversampling(event.state.oversampling, event.state.phaseMode, t);
        presets.setActive(event.state.activePreset);
        break;
      case 'diagnostic_settings':
        settingsStore.setCrashConsent(event.consent);
        break;
      default:
        break;
    }
  });

  requestAnimationFrame(() => diagnostics.send({ event: 'rendered' }));
}

start().catch((error) => diagnostics.reportError(error));
