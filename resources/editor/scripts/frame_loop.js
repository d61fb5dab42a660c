import { FLOOR_DB, holdOvers } from './records.js';

// How often the page polls the telemetry while nothing on its screen changes.
export const RESTING_POLL_MS = 100;
// How long after the last change the page polls and draws at the frame rate before it rests.
export const LIVELY_MS = 500;

// The page's one drawing loop. It runs only while the editor is visible (shown by the host and
// the document not hidden), so a closed or minimised editor costs nothing, and only while
// `onFrame` (the frame's time) answers that it wants the next frame too: each frame asked for
// wakes the web view's processes, so an editor whose screen does not change asks for none until
// `wake`. `onResting` hears whether the loop rests while the editor is visible.
export function createFrameLoop({ requestFrame, cancelFrame, onFrame, onResting = () => {} }) {
  let handle = null;
  let editorShown = true;
  let documentVisible = true;
  let wanted = true;
  let resting = false;
  let inFrame = false;
  let wokenInFrame = false;

  function update() {
    const visible = editorShown && documentVisible;
    const run = visible && wanted;
    if (run && handle === null) {
      handle = requestFrame(tick);
    } else if (!run && handle !== null) {
      cancelFrame(handle);
      handle = null;
    }
    if (resting !== (visible && !wanted)) {
      resting = !resting;
      onResting(resting);
    }
  }
  function tick(time) {
    handle = null;
    inFrame = true;
    wokenInFrame = false;
    const more = onFrame(time);
    inFrame = false;
    wanted = Boolean(more) || wokenInFrame;
    update();
  }
  return {
    setEditorShown(shown) { editorShown = shown; update(); },
    setDocumentVisible(visible) { documentVisible = visible; update(); },
    // Frames again from the next display frame on.
    wake() {
      if (inFrame) {
        wokenInFrame = true;
        return;
      }
      wanted = true;
      update();
    },
    get running() { return handle !== null; },
  };
}

// Polls the telemetry at the chosen frame rate while the frame loop runs (`poll` from each frame),
// and RESTING_POLL_MS apart from a timer of its own while it rests (`setResting`). One poll at a
// time: a slow answer delays the next poll instead of piling requests up. The cursor makes the
// plug-in answer only what is new since the last frame the page saw, all of it merged into one
// frame, however long ago that was (its history keeps seconds of frames).
export function createTelemetryPoller(fetchTelemetry, onFrame, now,
  { setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let cursor = null;
  let busy = false;
  let last = -Infinity;
  let intervalMs = 1000 / 60;
  let resting = false;
  let timer = null;

  function ask() {
    busy = true;
    last = now();
    fetchTelemetry(cursor).then((response) => {
      if (response && response.frame) {
        if (response.frame.seq !== null) cursor = response.frame.seq;
        onFrame(response.frame);
      }
    }, () => {}).finally(() => {
      busy = false;
      if (resting) schedule();
    });
  }
  // The next resting poll, RESTING_POLL_MS after the last one began.
  function schedule() {
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      if (resting && !busy) ask();
    }, Math.max(0, last + RESTING_POLL_MS - now()));
  }
  return {
    setFrameRate(rate) { intervalMs = 1000 / rate; },
    // A new processing session starts its numbering again; forget the cursor.
    resetCursor() { cursor = null; },
    // Called once per animation frame.
    poll() {
      const t = now();
      if (busy || t - last < intervalMs - 1) return;
      ask();
    },
    setResting(on) {
      resting = on;
      if (timer !== null) clearTimer(timer);
      timer = null;
      if (resting && !busy) schedule();
    },
  };
}

// A frame's own overs change the screen; an over held from before (`overHeld`) changes it only
// when it goes out, which comparing with what is shown sees.
function levelsAtFloor(level) {
  for (const values of [level, ...level.channels]) {
    if (values.peakDb > FLOOR_DB || values.rmsDb > FLOOR_DB || values.truePeakDb > FLOOR_DB) return false;
    if (values.overDbfs || values.overTruePeak) return false;
  }
  return true;
}

// Whether two records hold the same values, `seq` and the clip trace aside.
function sameShown(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  for (const key in a) {
    if (key === 'seq' || key === 'clipTrace') continue;
    if (!(key in b) || !sameShown(a[key], b[key])) return false;
  }
  for (const key in b) if (!(key in a)) return false;
  return true;
}

// Whether drawing `frame` would change nothing on a screen that shows `shown` (a frame, or null
// before the first): its levels sit at the floor with no over flag, no gain reduction and no
// clip activity, none of its clip-trace buckets shows activity, and all the rest (maxima,
// loudness, state, curve) equals what is shown. Its buckets of no activity change the screen only
// where the trace still shows activity for them to sweep away, which the caller knows.
export function isQuietFrame(frame, shown) {
  if (!shown) return false;
  if (!levelsAtFloor(frame.input) || !levelsAtFloor(frame.output) || !levelsAtFloor(frame.clipOutput)) return false;
  if (frame.gainReduction.db > 0 || frame.gainReduction.channels.some((c) => c.db > 0)) return false;
  if (frame.clipActivity.some((a) => a !== 'none')) return false;
  if (frame.clipTrace.channels.some((list) => list.some((b) => b.activity !== 'none'))) return false;
  return sameShown(frame, shown);
}

// The page's telemetry and drawing together. While something on the screen changes, each
// animation frame polls the telemetry (at the chosen frame rate) and then draws; LIVELY_MS after
// the last change, once `draw` (the frame's time) answers that nothing waits to be drawn, the page
// asks for no more frames and polls RESTING_POLL_MS apart, until a frame comes that changes the
// screen (drawn at the next display frame), or `wake` (the user acted, a value moved). A peak,
// over flag or bucket that comes meanwhile is in the plug-in's next frame, merged, so nothing is
// lost between polls. Every frame that comes holds the overs of those before it, drawn or not
// (records.js's holdOvers), so an over in a frame never drawn shows in the next one drawn.
// `onTelemetry` (a frame, and whether it changes the screen) takes every frame that came;
// `holdsActivity` says whether the clip trace still shows activity.
export function createTelemetryLoop({
  requestFrame, cancelFrame, setTimer, clearTimer, now, fetchTelemetry, onTelemetry, holdsActivity, draw,
}) {
  let shown = null;
  let received = null;
  let livelyUntil = -Infinity;
  let frames = null;
  const lively = () => {
    livelyUntil = now() + LIVELY_MS;
    frames.wake();
  };
  const poller = createTelemetryPoller(fetchTelemetry, (frame) => {
    received = holdOvers(frame, received);
    const changes = !isQuietFrame(frame, shown) || holdsActivity();
    onTelemetry(frame, changes);
    if (!changes) return;
    shown = frame;
    lively();
  }, now, { setTimer, clearTimer });
  frames = createFrameLoop({
    requestFrame,
    cancelFrame,
    onFrame(time) {
      poller.poll();
      const waiting = draw(time);
      return waiting || now() < livelyUntil;
    },
    onResting: poller.setResting,
  });
  return {
    setEditorShown(on) {
      frames.setEditorShown(on);
      if (on) lively();
    },
    setDocumentVisible(visible) {
      frames.setDocumentVisible(visible);
      if (visible) lively();
    },
    wake: lively,
    setFrameRate: poller.setFrameRate,
  };
}
