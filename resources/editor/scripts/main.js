// The editor page's start: connects to the plug-in, loads the language, the parameters and the
// settings, follows the plug-in's events and runs the drawing loop while the editor is visible.
import { connect } from './protocol.js';
import * as records from './records.js';
import { applyTexts, resolveLanguage, translator } from './i18n.js';
import { mountControls } from './controls.js';
import { createFrameLoop, createTelemetryPoller } from './frame_loop.js';
import { createNoticeTracker } from './notices.js';
import { createPresetLibrary } from './presets.js';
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

  const settings = { meterScale: 'dbfs', reference: null };
  try {
    const language = records.readLanguageSettings(await call('brimlet.get_language_settings'));
    languageCode = resolveLanguage(language.language, systemLanguages);
    t = translator(languageCode);
    const meterScale = await call('brimlet.get_meter_scale');
    settings.meterScale = records.METER_SCALES.includes(meterScale) ? meterScale : 'dbfs';
    const reference = await call('brimlet.get_loudness_reference');
    settings.reference = typeof reference === 'number' ? reference : null;
  } catch (error) {
    logError(error);
  }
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

  const poller = createTelemetryPoller(
    (cursor) => call('brimlet.get_telemetry', cursor === null ? {} : { after_seq: cursor })
      .then(records.readTelemetryResponse),
    (frame) => { latest = frame; },
    () => performance.now());

  function draw() {
    poller.poll();
    if (!latest || latest === drawn) return;
    drawn = latest;
    const scale = scaleFor(settings.meterScale, settings.reference);
    for (const meter of meters) {
      fitCanvas(meter.canvas, ratio);
      drawLevelMeter(meter.ctx, meter.canvas.width, meter.canvas.height, meter.pick(latest), scale, ratio);
    }
    fitCanvas(grCanvas, ratio);
    drawGainReduction(grCtx, grCanvas.width, grCanvas.height, latest.gainReduction, ratio);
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
        presets.setActive(event.state.activePreset);
        break;
      default:
        break;
    }
  });

  requestAnimationFrame(() => diagnostics.send({ event: 'rendered' }));
}

start().catch((error) => diagnostics.reportError(error));
