// The page's one drawing loop. It runs only while the editor is visible (shown by the host and
// the document not hidden), so a closed or minimised editor costs nothing.
export function createFrameLoop({ requestFrame, cancelFrame, onFrame }) {
  let handle = null;
  let editorShown = true;
  let documentVisible = true;

  function tick(time) {
    handle = requestFrame(tick);
    onFrame(time);
  }
  function update() {
    const run = editorShown && documentVisible;
    if (run && handle === null) {
      handle = requestFrame(tick);
    } else if (!run && handle !== null) {
      cancelFrame(handle);
      handle = null;
    }
  }
  return {
    setEditorShown(shown) { editorShown = shown; update(); },
    setDocumentVisible(visible) { documentVisible = visible; update(); },
    get running() { return handle !== null; },
  };
}

// Polls the telemetry at the chosen frame rate while running. One poll at a time: a slow answer
// delays the next poll instead of piling requests up. The cursor makes the plug-in answer only
// what is new since the last frame the page saw.
export function createTelemetryPoller(fetchTelemetry, onFrame, now) {
  let cursor = null;
  let busy = false;
  let last = -Infinity;
  let intervalMs = 1000 / 60;
  return {
    setFrameRate(rate) { intervalMs = 1000 / rate; },
    // A new processing session starts its numbering again; forget the cursor.
    resetCursor() { cursor = null; },
    // Called once per animation frame.
    poll() {
      const t = now();
      if (busy || t - last < intervalMs - 1) return;
      busy = true;
      last = t;
      fetchTelemetry(cursor).then((response) => {
        if (response && response.frame) {
          if (response.frame.seq !== null) cursor = response.frame.seq;
          onFrame(response.frame);
        }
      }, () => {}).finally(() => { busy = false; });
    },
  };
}

// The page's telemetry and drawing together: while the editor is visible, each animation frame
// polls the telemetry (at the chosen frame rate) and then draws. `onTelemetry` takes every frame
// that came; `draw` (the frame's time) draws what changed.
export function createTelemetryLoop({
  requestFrame, cancelFrame, now, fetchTelemetry, onTelemetry, draw,
}) {
  const poller = createTelemetryPoller(fetchTelemetry, onTelemetry, now);
  const frames = createFrameLoop({
    requestFrame,
    cancelFrame,
    onFrame(time) {
      poller.poll();
      draw(time);
    },
  });
  return {
    setEditorShown: frames.setEditorShown,
    setDocumentVisible: frames.setDocumentVisible,
    setFrameRate: poller.setFrameRate,
  };
}
