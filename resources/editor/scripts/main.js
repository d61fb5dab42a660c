// The editor page's start: connects to the plug-in, loads the language, the parameters and the
// settings, follows the plug-in's events and runs the drawing loop while the editor is visible.
// The texts it writes go through readouts.js's text cache; what it reports about itself goes
// through page_diagnostics.js.
import { connect } from './protocol.js';
import * as records from './records.js';
import {
  LANGUAGE_NAMES, applyTexts, resolveLanguage, translator, usesDecimalComma, withDecimalComma,
} from './i18n.js';
import { mountControls } from './controls.js';
import { keepCheckboxDoubleClicksSingle } from './switch_clicks.js';
import { createTelemetryLoop } from './frame_loop.js';
import { createNoticeBoard, createNoticeTracker } from './notices.js';
import { createPresetLibrary } from './presets.js';
import { presetActions, runPresetAction } from './preset_menu.js';
import { createSettings } from './settings.js';
import { createOversampling, latencyOf } from './oversampling.js';
import { createTraceHistory, createTraceView } from './trace.js';
import { createGainReductionMeter, createLevelMeter, createMeterScaleCache, fitCanvas } from './meters.js';
import { createCurveView, dbFromText, dragBounds, handleAt } from './curve.js';
import { createHelpTracker, openHelp } from './help.js';
import { editorScale, mountResizeGrip } from './resize.js';
import { createAsker, fillSelect } from './dialogs.js';
import { localChoices, presetName } from './plugin_texts.js';
import {
  createTelemetryReadouts, createTextCache, dbText, latencyText, referenceText,
} from './readouts.js';
import { diagnostics } from './page_diagnostics.js';

diagnostics.send({ event: 'script' });

const $ = (id) => document.getElementById(id);

const texts = createTextCache();
const setText = texts.set;

// Parameter ids of the controls the curve follows.
const CEILING = 5;
const CLEAN_BELOW = 4;
const CURVE = 9;
const SOFT_CLIP = 8;

async function start() {
  const root = $('editor');
  const systemLanguages = navigator.languages || [navigator.language];
  let languageCode = resolveLanguage('system', systemLanguages);
  let t = translator(languageCode);
  // Numbers as the page's language writes them (follows `t`): i18n.js's `usesDecimalComma`.
  let decimalComma = usesDecimalComma(t);
  const transport = connect(window);
  if (!transport) {
    applyTexts(document, t);
    setText($('notice'), t('notice.disconnected'));
    $('notice').hidden = false;
    return;
  }
  if (transport.mode === 'bridge' && typeof window.invoke !== 'function') {
    // The page protocol's own entry point, so that the diagnostics reach the plug-in here too.
    window.invoke = transport.invoke;
  }
  const invoke = (name, args) => transport.invoke(name, args);
  const call = (type, body) => {
    const [name, args] = records.deviceCommand(type, body);
    return invoke(name, args).then(records.deviceResult);
  };

  // ---- notices and errors --------------------------------------------------------------------
  const noticeBoard = createNoticeBoard($('notice'));
  const showNotice = (text, options) => noticeBoard.show(text, options);
  $('notice').addEventListener('click', () => noticeBoard.hide());
  const logError = (error) => diagnostics.reportError(error instanceof Error ? error : new Error(String(error)));
  // A command the plug-in refused: the user sees why, and the plug-in's log keeps it.
  const refused = (error) => {
    const message = error instanceof Error ? error.message : String(error);
    showNotice(t('notice.failed', { message }), { isRefusal: true });
    invoke('brimlet.log_gui_error', { code: 'page.command_refused', message }).catch(() => {});
  };

  // What the page shows first is asked for at once: each answer crosses two processes and the
  // host's loop, so every question asked only after the previous answer delays the page.
  // The plug-in's events wait until the page is built and the notice counter is read (the
  // latest event is replayed at subscription and must be judged against the counter).
  let notices = null;
  const pending = [];
  const onEvent = (message) => {
    const event = records.readDeviceEvent(message);
    if (!notices) {
      pending.push(event);
      return;
    }
    handleEvent(event);
  };
  const subscribed = transport.subscribe('subscribe_device_events', onEvent)
    .then(() => invoke('brimlet.notice_sequence').catch(() => null));
  // Awaited once the page is built; a failure then ends the start as it would have here.
  subscribed.catch(() => {});
  const settingsStore = createSettings(invoke);
  const [settings, paramAnswer] = await Promise.all([settingsStore.load(logError), call('core.param.list')]);
  languageCode = resolveLanguage(settings.language, systemLanguages);
  t = translator(languageCode);
  decimalComma = usesDecimalComma(t);
  document.documentElement.lang = languageCode;

  invoke('get_plugin_info').then((info) => {
    if (info && typeof info.plugin_name === 'string' && info.plugin_name) setText($('product-name'), info.plugin_name);
  }).catch(logError);

  // ---- parameters and the curve they shape ---------------------------------------------------
  const curveSettings = { ceilingDb: 0, cleanBelowDb: -3, curve: 0.5, softClip: true };
  let curveDirty = true;
  // The telemetry loop's wake once it runs (below): a moved value is drawn at the next frame.
  let wakeFrames = () => {};
  const params = records.readParamList(paramAnswer);
  const onRender = (id, state) => {
    if (id === CEILING) curveSettings.ceilingDb = dbFromText(state.text) ?? curveSettings.ceilingDb;
    else if (id === CLEAN_BELOW) curveSettings.cleanBelowDb = dbFromText(state.text) ?? curveSettings.cleanBelowDb;
    else if (id === CURVE) curveSettings.curve = state.value;
    else if (id === SOFT_CLIP) curveSettings.softClip = state.value >= 0.5;
    else return;
    curveDirty = true;
    wakeFrames();
  };
  const typing = {
    // The comma `usesDecimalComma` decides: undone in what is typed (typed_value.js), written
    // into the plug-in's value texts the fields show.
    decimalComma: () => decimalComma,
    shown: (text) => withDecimalComma(text, decimalComma),
    refused: (nameKey, text, kind) => showNotice(kind === 'switch'
      ? t('notice.switch_refused', { name: t(nameKey), text: text.trim(), on: t('on'), off: t('off') })
      : t('notice.value_refused', { name: t(nameKey), text: text.trim() }), { isRefusal: true }),
    accepted: () => noticeBoard.accepted(),
  };
  // After an edit the active preset may have become modified: the plug-in says whether.
  const edited = () => presets.refreshActive().catch(logError);
  const controls = mountControls(document, root, params, invoke, refused, onRender, typing, edited);
  keepCheckboxDoubleClicksSingle(document);
  for (const [id, { control }] of controls) onRender(id, { value: control.value, text: control.text });

  // ---- presets -------------------------------------------------------------------------------
  const presets = createPresetLibrary(invoke, () => renderPresets());
  function renderPresets() {
    const select = $('preset-select');
    const groups = presets.groups();
    const active = presets.state.active;
    const fragments = [];
    for (const [origin, key] of [['factory', 'preset.factory'], ['user', 'preset.user']]) {
      if (!groups[origin].length) continue;
      const group = document.createElement('optgroup');
      group.label = t(key);
      for (const preset of groups[origin]) group.append(new Option(presetName(t, preset), preset.id));
      fragments.push(group);
    }
    // The active preset is no longer in the list (deleted, or from another machine's project):
    // the selector names it as such instead of offering it as an entry.
    if (!presets.state.catalog.some((p) => p.id === active.presetId) && active.presetId) {
      const gone = new Option(t('preset.not_in_list', { name: active.name }), active.presetId);
      gone.disabled = true;
      fragments.push(gone);
    }
    select.replaceChildren(...fragments);
    select.value = active.presetId;
    $('preset-dirty').hidden = !active.dirty;
    const enabled = presetActions(presets);
    for (const item of document.querySelectorAll('[data-preset-action]')) {
      item.disabled = !enabled[item.dataset.presetAction];
    }
  }
  $('preset-prev').addEventListener('click', () => presets.step('previous').catch(refused));
  $('preset-next').addEventListener('click', () => presets.step('next').catch(refused));
  $('preset-select').addEventListener('change', (e) => presets.apply(e.target.value).catch(refused));
  const ask = createAsker(document);
  const menuButton = $('preset-menu');
  const menu = $('preset-menu-list');
  const setMenuOpen = (open) => {
    menu.hidden = !open;
    menuButton.setAttribute('aria-expanded', String(open));
    if (open) menu.querySelector('button:not(:disabled)')?.focus();
  };
  menuButton.addEventListener('click', () => setMenuOpen(menu.hidden));
  menu.addEventListener('click', (e) => {
    const action = e.target.closest('[data-preset-action]')?.dataset.presetAction;
    if (!action) return;
    setMenuOpen(false);
    runPresetAction(action, presets, ask, t).catch(refused);
  });
  document.addEventListener('pointerdown', (e) => {
    if (!menu.hidden && !e.target.closest('.menu-anchor')) setMenuOpen(false);
  });
  // Drawn when it comes; the page counts as rendered once this and the rest below are in.
  const presetsLoaded = presets.load().catch(logError);

  // ---- oversampling, phase mode, clip-bounds link --------------------------------------------
  const oversampling = createOversampling(invoke, () => renderOversampling());
  function modeOptions() {
    const { state, metadata } = oversampling.state.edit;
    const options = localChoices(t, 'oversampling.mode', metadata.modes);
    const customLabel = t('oversampling.custom', { factor: state.customFactor ?? '' });
    options.push({ value: 'custom', label: customLabel });
    return options;
  }
  function renderOversampling() {
    const { edit, phase, linked } = oversampling.state;
    const { state, metadata } = edit;
    fillSelect($('oversampling-mode'), modeOptions(), state.mode);
    fillSelect($('os-mode'), modeOptions(), state.mode);
    fillSelect($('os-custom'), metadata.customFactors.map((f) => ({ value: String(f), label: `${f}x` })),
      String(state.customFactor));
    $('os-custom').disabled = state.mode !== 'custom';
    fillSelect($('os-order'), metadata.filterOrders.map((o) => ({ value: String(o), label: String(o) })),
      String(state.filterOrder));
    $('os-order').disabled = phase.value !== 'minimum_phase';
    const phaseOptions = localChoices(t, 'choice', phase.options);
    const strictOptions = localChoices(t, 'choice', metadata.strictCeilingOptions);
    fillSelect($('os-phase'), phaseOptions, phase.value);
    $('os-adaa').checked = state.adaaEnabled;
    fillSelect($('os-strict'), strictOptions, state.strictCeiling);
    $('os-link').checked = linked;
    $('clip-bounds-link').checked = linked;
    const phaseLabel = phaseOptions.find((o) => o.value === phase.value)?.label ?? phase.value;
    const strict = strictOptions.find((o) => o.value === state.strictCeiling)?.label ?? state.strictCeiling;
    setText($('status-oversampling'), t('status.oversampling', { factor: state.effectiveFactor ?? '' }));
    setText($('status-phase'), phaseLabel ? t('status.phase', { mode: phaseLabel }) : '');
    setText($('status-strict'), t('status.strict_ceiling', { mode: strict }));
    renderLatency();
  }
  let sampleRate = null;
  function renderLatency() {
    const latency = latencyOf(oversampling.state.edit.state, oversampling.state.phase.value, sampleRate);
    const text = latencyText(t, latency, decimalComma);
    setText($('status-latency'), text);
    setText($('os-latency'), text);
  }
  $('oversampling-mode').addEventListener('change', (e) => oversampling.setMode(e.target.value).catch(refused));
  $('os-mode').addEventListener('change', (e) => oversampling.setMode(e.target.value).catch(refused));
  $('os-custom').addEventListener('change', (e) => oversampling.setDetail('customFactor', Number(e.target.value)).catch(refused));
  $('os-order').addEventListener('change', (e) => oversampling.setDetail('filterOrder', Number(e.target.value)).catch(refused));
  $('os-adaa').addEventListener('change', (e) => oversampling.setDetail('adaaEnabled', e.target.checked).catch(refused));
  $('os-strict').addEventListener('change', (e) => oversampling.setDetail('strictCeiling', e.target.value).catch(refused));
  $('os-phase').addEventListener('change', (e) => oversampling.setPhaseMode(e.target.value).catch(refused));
  for (const id of ['os-link', 'clip-bounds-link']) {
    $(id).addEventListener('change', (e) => oversampling.setLinked(e.target.checked).catch(refused));
  }
  $('oversampling-details').addEventListener('click', () => $('oversampling-dialog').showModal());
  const oversamplingLoaded = oversampling.load().catch(logError);

  // ---- monitor -------------------------------------------------------------------------------
  const monitorButtons = [...document.querySelectorAll('[data-monitor]')];
  let monitor = { mode: 'off', loudnessMatch: false };
  const renderMonitor = (answer) => {
    monitor = records.readMonitor(answer);
    for (const button of monitorButtons) {
      button.setAttribute('aria-checked', String(button.dataset.monitor === monitor.mode));
    }
    $('loudness-match').checked = monitor.loudnessMatch;
  };
  for (const button of monitorButtons) {
    button.addEventListener('click', () => call('brimlet.set_monitor_mode', { mode: button.dataset.monitor })
      .then(renderMonitor).catch(refused));
  }
  $('loudness-match').addEventListener('change', (e) => call('brimlet.set_monitor_loudness_match', { enabled: e.target.checked })
    .then(renderMonitor).catch(refused));
  const monitorLoaded = call('brimlet.get_monitor').then(renderMonitor).catch(logError);

  // ---- settings, consent, support ------------------------------------------------------------
  const scaleFor = createMeterScaleCache();
  let metersDirty = true;
  function renderSettings() {
    const languages = settings.supportedLanguages.length ? settings.supportedLanguages : records.LANGUAGES;
    fillSelect($('set-language'), languages.map((code) => ({
      value: code, label: code === 'system' ? t('language.system') : (LANGUAGE_NAMES[code] ?? code),
    })), settings.language);
    $('set-hover-help').checked = settings.hoverHelp === 'shown';
    $('set-meter-scale').value = settings.meterScale;
    $('set-reference-on').checked = settings.loudnessReference !== null;
    $('set-reference').disabled = settings.loudnessReference === null;
    if (settings.loudnessReference !== null) $('set-reference').value = String(settings.loudnessReference);
    $('set-frame-rate').value = String(settings.frameRate);
    $('set-snap-adjust').checked = settings.snapAdjust;
    $('set-consent').value = settings.crashConsent === null ? 'unset' : (settings.crashConsent ? 'granted' : 'declined');
    // The question waits in a row of its own above the status line until it is answered.
    $('consent').hidden = settings.crashConsent !== null;
    root.classList.toggle('asking', settings.crashConsent === null);
    setText($('loudness-reference-text'), referenceText(t, settings.loudnessReference, decimalComma));
    if (settings.hoverHelp !== 'shown') setText($('hover-help'), '');
    root.classList.toggle('hover-help-on', settings.hoverHelp === 'shown');
    loop.setFrameRate(settings.frameRate);
    metersDirty = true;
    loop.wake();
  }
  const change = (key, value) => settingsStore.set(key, value).then(renderSettings).catch((error) => {
    renderSettings();
    refused(error);
  });
  $('set-language').addEventListener('change', (e) => change('language', e.target.value).then(retranslate));
  $('set-hover-help').addEventListener('change', (e) => change('hoverHelp', e.target.checked ? 'shown' : 'hidden'));
  $('set-meter-scale').addEventListener('change', (e) => change('meterScale', e.target.value));
  $('set-reference-on').addEventListener('change', (e) => change('loudnessReference',
    e.target.checked ? (Number($('set-reference').value) || -14) : null));
  $('set-reference').addEventListener('change', (e) => {
    const value = Number(e.target.value);
    if (Number.isFinite(value)) change('loudnessReference', value);
  });
  $('set-frame-rate').addEventListener('change', (e) => change('frameRate', Number(e.target.value)));
  $('set-snap-adjust').addEventListener('change', (e) => change('snapAdjust', e.target.checked));
  $('set-consent').addEventListener('change', (e) => change('crashConsent', e.target.value === 'granted'));
  $('consent-allow').addEventListener('click', () => change('crashConsent', true));
  $('consent-decline').addEventListener('click', () => change('crashConsent', false));
  $('settings-button').addEventListener('click', () => $('settings-dialog').showModal());
  // The button sits in the settings dialog, over the status line: its answer is shown there.
  $('support-file').addEventListener('click', () => {
    const result = $('support-result');
    result.hidden = true;
    call('brimlet.generate_support_file').then((answer) => {
      result.textContent = t('support.created', records.readSupportFile(answer));
      result.hidden = false;
    }).catch(refused);
  });
  $('product-page').addEventListener('click', () => call('brimlet.open_product_page').catch(refused));

  // ---- help ----------------------------------------------------------------------------------
  const help = createHelpTracker((section) => {
    if (settings.hoverHelp === 'shown') setText($('hover-help'), section ? t(`hover.${section}`) : '');
  });
  document.addEventListener('pointerover', (e) => help.enter(e.target));
  document.addEventListener('focusin', (e) => help.enter(e.target));
  const openGuide = () => {
    const section = help.target();
    invoke('set_gui_session_state', { request: { key: 'help_section', value: section } }).catch(() => {});
    return openHelp(invoke, languageCode, section).catch(refused);
  };
  $('help-button').addEventListener('click', openGuide);
  invoke('get_gui_session_state', { request: { key: 'help_section' } })
    .then((answer) => { if (typeof answer?.value === 'string') help.enter({ dataset: { help: answer.value } }); })
    .catch(() => {});

  // A key the page acts on is the page's: it is cancelled, so that the web view reports it
  // handled and does not hand it on to the host's window as well (where Escape may close the
  // plug-in's window). Keys the page leaves alone go on to the host.
  document.addEventListener('keydown', (e) => {
    // A control took the key already (a knob's step, a value field's Enter or Escape).
    if (e.defaultPrevented) return;
    const dialogs = [...document.querySelectorAll('dialog[open]')];
    if (e.key === 'F1') {
      e.preventDefault();
      openGuide();
    } else if (e.key === 'Escape' && !menu.hidden) {
      e.preventDefault();
      setMenuOpen(false);
      menuButton.focus();
    } else if (e.key === 'Escape' && dialogs.length) {
      // The page closes its panel itself rather than leave Escape to the engine's default.
      e.preventDefault();
      dialogs[dialogs.length - 1].close();
    } else if (e.key === 'Escape') {
      // Nothing of the page's own to close: give the keys back to the host.
      invoke('focus_host_window').catch(() => {});
    }
  });
  // A key whose press the page took keeps its release in the page too, so that the host's
  // window never sees half of a key.
  const takenKeys = new Set();
  window.addEventListener('keydown', (e) => { if (e.defaultPrevented) takenKeys.add(e.code); });
  window.addEventListener('keyup', (e) => { if (takenKeys.delete(e.code)) e.preventDefault(); });

  // ---- texts in the chosen language ----------------------------------------------------------
  function retranslate() {
    languageCode = resolveLanguage(settings.language, systemLanguages);
    t = translator(languageCode);
    decimalComma = usesDecimalComma(t);
    document.documentElement.lang = languageCode;
    texts.clear();
    applyTexts(document, t);
    for (const { view } of controls.values()) view.label(t);
    renderPresets();
    renderOversampling();
    renderSettings();
    help.refresh();
  }

  // ---- meters, curve, trace ------------------------------------------------------------------
  const meters = [
    ['meter-input', (f) => f.input],
    ['meter-output', (f) => f.output],
    ['meter-clip-output', (f) => f.clipOutput],
  ].map(([id, pick]) => ({ canvas: $(id), ctx: $(id).getContext('2d'), pick, draw: createLevelMeter() }));
  const grCanvas = $('meter-gr');
  const grCtx = grCanvas.getContext('2d');
  const drawGainReduction = createGainReductionMeter();
  const curveCanvas = $('curve');
  const curve = createCurveView(curveCanvas);
  const marker = $('curve-marker');
  let markerAt = '';
  // Four seconds at the plug-in's 120 buckets per second.
  const trace = createTraceHistory(480);
  const drawTrace = createTraceView(trace);
  let traceWhole = true;
  const traceCanvas = $('trace');
  const traceCtx = traceCanvas.getContext('2d');
  let latest = null;
  let traceDirty = true;
  let scaleDrawn = false;
  // The web view repaints one box around all of a frame's changes, and its cost follows that
  // box's area. The meters and the curve's marker change every frame in a band near the top; the
  // clip trace and the readouts sit far below them. So a few times a second a frame draws, instead
  // of the meters, one of two places below them in turn: the trace with the input's readout, or
  // the right column's readouts; the meters catch up in the next frame.
  const SLOW_LANE_MS = 1000 / 15;
  const TRACE_LANE = 1;
  const RIGHT_LANE = 2;
  let slowLaneAt = -Infinity;
  let nextSlowLane = TRACE_LANE;
  const readouts = createTelemetryReadouts($, setText, (db) => dbText(db, decimalComma),
    () => monitor.loudnessMatch);
  let session = null;

  const loop = createTelemetryLoop({
    requestFrame: (fn) => window.requestAnimationFrame(fn),
    cancelFrame: (handle) => window.cancelAnimationFrame(handle),
    setTimer: (fn, ms) => window.setTimeout(fn, ms),
    clearTimer: (handle) => window.clearTimeout(handle),
    now: () => performance.now(),
    fetchTelemetry: (cursor) => call('brimlet.get_telemetry', cursor === null ? {} : { after_seq: cursor })
      .then(records.readTelemetryResponse),
    onTelemetry(frame, changes) {
      if (frame.processing.sessionId !== session) {
        session = frame.processing.sessionId;
        trace.reset();
      }
      trace.add(frame.clipTrace.channels);
      if (frame.sampleRate !== sampleRate) {
        sampleRate = frame.sampleRate;
        renderLatency();
      }
      // A frame that would change nothing on the screen is not drawn; its buckets wait in the
      // trace's history for the next frame that is.
      if (!changes) return;
      traceDirty = true;
      latest = frame;
    },
    holdsActivity: () => trace.holdsActivity(),
    draw,
  });
  wakeFrames = loop.wake;

  // Canvases follow their boxes and the editor's scale, in device pixels; a new size clears a
  // canvas, so everything is drawn again.
  let ratio = 1;
  const rescale = () => {
    const scale = editorScale(window.innerWidth, window.innerHeight);
    root.style.setProperty('--scale', String(scale));
    root.classList.toggle('scaled', scale > 1);
    ratio = (window.devicePixelRatio || 1) * scale;
    metersDirty = true;
    scaleDrawn = false;
    traceWhole = true;
    traceDirty = true;
    curveDirty = true;
    loop.wake();
  };
  rescale();
  window.addEventListener('resize', rescale);
  const resized = new ResizeObserver(rescale);
  for (const canvas of [...meters.map((m) => m.canvas), grCanvas, curveCanvas, traceCanvas]) resized.observe(canvas);

  // What each part last drew (a telemetry frame), so that a part skipped in a frame catches up.
  let metersFor = null;
  let markerFor = null;
  let rightFor = null;
  let inputFor = null;
  const laneStale = (lane) => (lane === TRACE_LANE ? traceDirty || inputFor !== latest : rightFor !== latest);

  function draw(time) {
    // After a new size or scale everything is drawn in one frame.
    const whole = metersDirty || traceWhole || !scaleDrawn;
    let lane = 0;
    if (latest && !whole && time - slowLaneAt >= SLOW_LANE_MS - 1) {
      const other = nextSlowLane === TRACE_LANE ? RIGHT_LANE : TRACE_LANE;
      lane = laneStale(nextSlowLane) ? nextSlowLane : (laneStale(other) ? other : 0);
      if (lane !== 0) {
        slowLaneAt = time;
        nextSlowLane = lane === TRACE_LANE ? RIGHT_LANE : TRACE_LANE;
      }
    }
    if (latest && lane === 0 && (metersFor !== latest || metersDirty)) {
      const scale = scaleFor(settings.meterScale, settings.loudnessReference);
      for (const meter of meters) {
        if (fitCanvas(meter.canvas, ratio)) scaleDrawn = false;
      }
      for (const meter of meters) {
        meter.draw(meter.ctx, meter.canvas.width, meter.canvas.height, meter.pick(latest), scale, ratio, !scaleDrawn);
      }
      scaleDrawn = true;
      const grWhole = fitCanvas(grCanvas, ratio) || metersDirty;
      drawGainReduction(grCtx, grCanvas.width, grCanvas.height, latest.gainReduction, ratio, grWhole);
      metersDirty = false;
      metersFor = latest;
    }
    if (latest && (lane === RIGHT_LANE || whole)) {
      readouts.right(latest);
      rightFor = latest;
    }
    if (latest && (lane === TRACE_LANE || whole)) {
      readouts.input(latest);
      inputFor = latest;
    }
    if (curveDirty) {
      fitCanvas(curveCanvas, ratio);
      curve.draw(curveSettings, ratio);
      curveDirty = false;
      markerAt = '';
    }
    if (lane === 0 && (markerFor !== latest || markerAt === '')) {
      markerFor = latest;
      const at = curve.marker(curveSettings, latest && latest.processing.state === 'active' ? latest.inputPeakDb : null);
      // Whole canvas pixels, so that a marker that did not move changes nothing on the page.
      const place = at ? `${Math.round(at.x / ratio)},${Math.round(at.y / ratio)},${at.clipping}` : 'none';
      if (place !== markerAt) {
        markerAt = place;
        marker.hidden = !at;
        if (at) {
          marker.style.transform = `translate(${Math.round(at.x / ratio)}px, ${Math.round(at.y / ratio)}px)`;
          marker.classList.toggle('clipping', at.clipping);
        }
      }
    }
    if (traceDirty && (lane === TRACE_LANE || whole)) {
      if (fitCanvas(traceCanvas, ratio)) traceWhole = true;
      drawTrace(traceCtx, traceCanvas.width, traceCanvas.height, traceWhole);
      traceDirty = false;
      traceWhole = false;
    }
    // Whether a part still waits for its turn in a later frame.
    return curveDirty || (latest !== null && (metersDirty || metersFor !== latest || markerFor !== latest
      || laneStale(TRACE_LANE) || laneStale(RIGHT_LANE)));
  }

  // Dragging the ceiling and Clean Below lines on the curve: one gesture per parameter moved.
  let curveDrag = null;
  curveCanvas.addEventListener('pointerdown', (e) => {
    if (!curve.map) return;
    if (e.button !== 0 || curveDrag) return;
    const handle = handleAt(curve.map, e.offsetX * ratio, e.offsetY * ratio, curveSettings, 8 * ratio);
    if (!handle) return;
    e.preventDefault();
    curveCanvas.setPointerCapture(e.pointerId);
    const linked = oversampling.state.linked && curveSettings.softClip;
    const moved = linked ? [CEILING, CLEAN_BELOW] : [handle === 'ceiling' ? CEILING : CLEAN_BELOW];
    curveDrag = { handle, linked, start: { ...curveSettings }, moved: moved.map((id) => controls.get(id)?.control).filter(Boolean) };
    for (const control of curveDrag.moved) control.begin();
  });
  curveCanvas.addEventListener('pointermove', (e) => {
    if (!curveDrag) {
      const handle = curve.map && handleAt(curve.map, e.offsetX * ratio, e.offsetY * ratio, curveSettings, 8 * ratio);
      curveCanvas.className = handle ? `grab-${handle}` : '';
      return;
    }
    // A release the page never heard: the button is up, so the drag is over.
    if ((e.buttons & 1) === 0) {
      endCurveDrag();
      return;
    }
    const pointerDb = curveDrag.handle === 'ceiling'
      ? curve.map.yToDb(e.offsetY * ratio) : curve.map.xToDb(e.offsetX * ratio);
    const next = dragBounds(curveDrag.start, curveDrag.handle, pointerDb, curveDrag.linked);
    // The plug-in reads the typed dB texts with its own parameter ranges.
    for (const [id, db] of [[CEILING, next.ceilingDb], [CLEAN_BELOW, next.cleanBelowDb]]) {
      const control = controls.get(id)?.control;
      if (control && control.held) control.set(`${db.toFixed(1)} dB`);
    }
  });
  const endCurveDrag = () => {
    if (!curveDrag) return;
    for (const control of curveDrag.moved) control.end();
    curveDrag = null;
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) curveCanvas.addEventListener(type, endCurveDrag);

  // A gesture is never left open: hiding or closing the editor, or the page losing the window,
  // ends every drag in progress.
  const letGo = () => {
    endCurveDrag();
    for (const { control, view } of controls.values()) {
      view.letGo?.();
      control.end();
    }
  };
  window.addEventListener('blur', letGo);
  window.addEventListener('pagehide', letGo);

  loop.setDocumentVisible(document.visibilityState !== 'hidden');
  // What the user does may change what the frames draw.
  for (const type of ['pointerdown', 'keydown', 'wheel']) document.addEventListener(type, loop.wake, { passive: true });
  document.addEventListener('visibilitychange', () => {
    loop.setDocumentVisible(document.visibilityState !== 'hidden');
    if (document.visibilityState === 'hidden') letGo();
  });

  // A click on a meter or on its held readout resets the held maxima, the true peak's too.
  for (const element of [...meters.map((m) => m.canvas), grCanvas, ...document.querySelectorAll('.meter-block .readout')]) {
    element.addEventListener('click', () => call('brimlet.reset_telemetry_maxima').catch(refused));
  }
  $('loudness-reset').addEventListener('click', () => call('brimlet.reset_integrated_loudness').catch(refused));

  mountResizeGrip($('resize-grip'), invoke, logError);

  // ---- the plug-in's events ------------------------------------------------------------------
  applyTexts(document, t);
  for (const { view } of controls.values()) view.label(t);
  renderPresets();
  renderOversampling();
  renderSettings();

  function handleEvent(event) {
    switch (event.type) {
      case 'param_values': {
        // The plug-in pushes every value many times a second; only a value that moved can have
        // changed whether the active preset is modified.
        let moved = false;
        for (const { id, value } of event.values) {
          if (controls.get(id)?.control.hostValue(value)) moved = true;
        }
        if (moved) edited();
        break;
      }
      case 'editor_shown':
        notices.shown(event.sequence);
        loop.setEditorShown(true);
        break;
      case 'editor_hidden':
        letGo();
        notices.hidden();
        loop.setEditorShown(false);
        break;
      case 'latency_changed':
        if (notices.latencyChanged(event.sequence)) showNotice(t('notice.latency'), { sticky: true });
        break;
      case 'project_state_restored':
        settings.meterScale = event.state.meterScale;
        oversampling.restore(event.state);
        presets.setActive(event.state.activePreset);
        renderSettings();
        break;
      case 'diagnostic_settings':
        settingsStore.setCrashConsent(event.consent);
        renderSettings();
        break;
      default:
        break;
    }
  }
  const sequence = await subscribed;
  transport.subscribe('subscribe_backend_errors', (message) => {
    const error = records.readDeviceEvent(message);
    showNotice(t('notice.backend_error', { message: error.message || error.code || JSON.stringify(message) }));
  }).catch(logError);
  notices = createNoticeTracker(Number.isInteger(sequence?.sequence) ? sequence.sequence : 0);
  notices.shown(null);
  for (const event of pending.splice(0)) handleEvent(event);

  invoke('get_frontend_runtime_context').then((context) => invoke('write_to_log', {
    entry: { level: 'debug', message: 'editor page ready', data: { language: languageCode, transport: transport.mode, context } },
  })).catch(() => {});
  // Every control shows its value once these are in, and the frame that draws them has been
  // painted once the frame after it begins (a report from the first frame's callback would come
  // before that frame is on the screen).
  await Promise.all([presetsLoaded, oversamplingLoaded, monitorLoaded]);
  requestAnimationFrame(() => requestAnimationFrame(() => diagnostics.send({ event: 'rendered' })));

  // The lists the toolkit draws for the page (a select's open list) are drawn with the faces the
  // editor host has been given, which are those the page fetched. A CJK face is fetched only for
  // text that needs it, so on other pages the language list (or a user preset's name) would show
  // Japanese and Chinese as boxes. Both faces are fetched when the pointer or the focus first
  // comes to a list or to the settings button, not at start, where fetching and reading them
  // (1.1 MB each) would hold up the first clicks and keys.
  let facesAsked = false;
  const askFaces = (e) => {
    if (facesAsked || !e.target.closest?.('select, #settings-button')) return;
    facesAsked = true;
    for (const [family, code] of [['Noto Sans JP', 'ja'], ['Noto Sans SC', 'zh-Hans']]) {
      document.fonts.load(`16px "${family}"`, LANGUAGE_NAMES[code]).catch(() => {});
    }
  };
  document.addEventListener('pointerover', askFaces);
  document.addEventListener('focusin', askFaces);
}

start().catch((error) => diagnostics.reportError(error));
