// The resize grip. A drag is a native one: the page says where it began, and every later request
// carries the drag's id so that the plug-in sizes the window from the mouse position it reads
// itself (the page's own coordinates move with the window it resizes). The page's numbers are
// only used when the plug-in cannot read the mouse. One request is on its way at a time; moves
// while it travels are folded into the next one.

// The editor's layout is designed at this size; larger windows scale it up as a whole (up to
// the largest window the plug-in allows), smaller ones tighten the layout instead.
export const DESIGN_SIZE = { width: 1151, height: 658 };

export function editorScale(width, height) {
  const scale = Math.min(width / DESIGN_SIZE.width, height / DESIGN_SIZE.height);
  return Number.isFinite(scale) ? Math.min(2.4, Math.max(1, Math.floor(scale * 100) / 100)) : 1;
}

export function createResizeDrag(invoke, onError = () => {}) {
  let nextId = 1;
  let drag = null;

  function send() {
    if (!drag || drag.busy || !drag.wanted) return;
    const { width, height } = drag.wanted;
    drag.wanted = null;
    drag.busy = true;
    const current = drag;
    invoke('request_gui_resize', { request: { width, height, dragId: current.id } })
      .catch(onError)
      .finally(() => {
        current.busy = false;
        if (drag === current) send();
      });
  }

  return {
    get active() { return drag !== null; },
    // Pointer pressed at screen position (x, y) with the page at width × height.
    begin(x, y, width, height) {
      const id = nextId;
      nextId = nextId >= Number.MAX_SAFE_INTEGER ? 1 : nextId + 1;
      drag = { id, x, y, width, height, busy: false, wanted: null };
      return invoke('begin_gui_resize_drag', { request: { dragId: id, width, height } }).catch(onError);
    },
    move(x, y) {
      if (!drag) return;
      drag.wanted = { width: drag.width + (x - drag.x), height: drag.height + (y - drag.y) };
      send();
    },
    end() {
      if (!drag) return Promise.resolve();
      const { id } = drag;
      drag = null;
      return invoke('end_gui_resize_drag', { request: { dragId: id } }).catch(onError);
    },
  };
}

// Wires the grip element: pointer capture keeps the drag while the window changes under it, and
// the native cursor shows the resize arrows for the whole drag, also where the pointer runs ahead
// of the window's edge and the page's own cursor no longer applies.
export function mountResizeGrip(grip, invoke, onError) {
  const resize = createResizeDrag(invoke, onError);
  const cursor = (intent, reason) => invoke('apply_native_cursor', { cursorIntent: intent, reason }).catch(onError);
  grip.addEventListener('pointerdown', (e) => {
    grip.setPointerCapture(e.pointerId);
    cursor('nwse-resize', 'resize drag');
    resize.begin(e.screenX, e.screenY, window.innerWidth, window.innerHeight);
  });
  grip.addEventListener('pointermove', (e) => resize.move(e.screenX, e.screenY));
  const stop = () => {
    if (!resize.active) return;
    resize.end();
    cursor('default', 'resize drag ended');
  };
  grip.addEventListener('pointerup', stop);
  grip.addEventListener('pointercancel', stop);
  return resize;
}
