// The transfer curve: output level against input level for the clipper as set, with the ceiling,
// the Clean Below point and the live input peak. The curve is the plug-in's: linear below Clean
// Below, a power-law knee that arrives at the ceiling with zero slope, flat above; with the knee
// collapsed (soft clip off, or Clean Below at the ceiling) a plain clip.

// The view's range in dB: the input axis reaches above 0 dBFS because Input Gain may push there.
export const VIEW = { inMin: -36, inMax: 12, outMin: -36, outMax: 6 };
const POINTS = 192;

const dbToGain = (db) => 10 ** (db / 20);
const gainToDb = (gain) => (gain > 0 ? 20 * Math.log10(gain) : -Infinity);

// The knee's shape for the normalised Curve value: −0.8 … 3, 0 in the middle.
export function curveShape(curve) {
  const p = 2 * Math.min(1, Math.max(0, curve)) - 1;
  return p <= 0 ? 0.8 * p : 3 * p ** 1.75;
}

// The knee as amplitudes: start w, ceiling u, width h, power q, and whether it is a plain clip.
export function kneeOf({ ceilingDb, cleanBelowDb, curve, softClip }) {
  const u = dbToGain(ceilingDb);
  const g = softClip ? dbToGain(Math.min(cleanBelowDb, 0)) : u;
  const w = Number.isFinite(g) ? Math.min(g, u) : u;
  const s = curveShape(curve);
  return { w, u, h: (u - w) * (s + 2), q: (s + 2) / (s + 1), hard: (u - w) * (s + 1) <= 1e-6 };
}

// Output level in dB for an input level in dB.
export function transferDb(inputDb, knee) {
  const a = dbToGain(inputDb);
  const { w, u, h, q, hard } = knee;
  if (hard) return gainToDb(Math.min(a, u));
  if (a <= w) return inputDb;
  if (a >= w + h) return gainToDb(u);
  const t = (a - w) / h;
  return gainToDb(a - (h / q) * t ** q);
}

// Reads the dB number out of a parameter's display text ("−3.0 dB", "-3.0 dB"); null otherwise.
export function dbFromText(text) {
  const match = /[-\u2212+]?\d+(?:\.\d+)?/.exec(String(text ?? ''));
  return match ? Number(match[0].replace('\u2212', '-')) : null;
}

// Maps between dB and the canvas's pixels for a plot area of the given size.
export function plotMap(width, height, pad) {
  const w = width - pad.left - pad.right;
  const h = height - pad.top - pad.bottom;
  return {
    x: (db) => pad.left + ((db - VIEW.inMin) / (VIEW.inMax - VIEW.inMin)) * w,
    y: (db) => pad.top + (1 - (Math.max(VIEW.outMin, Math.min(VIEW.outMax, db)) - VIEW.outMin)
      / (VIEW.outMax - VIEW.outMin)) * h,
    xToDb: (px) => VIEW.inMin + ((px - pad.left) / w) * (VIEW.inMax - VIEW.inMin),
    yToDb: (px) => VIEW.outMin + (1 - (px - pad.top) / h) * (VIEW.outMax - VIEW.outMin),
  };
}

// Which handle a press at (x, y) grabs: the ceiling line, the Clean Below mark, or none. The
// nearer one wins within `reach` pixels.
export function handleAt(map, x, y, settings, reach) {
  const toCeiling = Math.abs(y - map.y(settings.ceilingDb));
  const toClean = settings.softClip ? Math.abs(x - map.x(settings.cleanBelowDb)) : Infinity;
  if (Math.min(toCeiling, toClean) > reach) return null;
  return toClean < toCeiling ? 'clean_below' : 'ceiling';
}

// Where a drag of one handle puts both: the dragged handle follows the pointer; with the bounds
// linked the other keeps its distance. Results stay within the parameters' range of −24 … 0 dB
// and a linked pair moves only as far as both can go.
export function dragBounds(start, handle, pointerDb, linked, range = { min: -24, max: 0 }) {
  const from = handle === 'ceiling' ? start.ceilingDb : start.cleanBelowDb;
  let delta = pointerDb - from;
  const clampDelta = (value) => Math.min(range.max - value, Math.max(range.min - value, delta));
  delta = clampDelta(from);
  if (linked) delta = clampDelta(handle === 'ceiling' ? start.cleanBelowDb : start.ceilingDb);
  const round = (v) => Math.round(v * 10) / 10;
  return {
    ceilingDb: handle === 'ceiling' || linked ? round(start.ceilingDb + delta) : start.ceilingDb,
    cleanBelowDb: handle === 'clean_below' || linked ? round(start.cleanBelowDb + delta) : start.cleanBelowDb,
  };
}

const COLOURS = {
  back: '#101216', grid: '#22262d', label: '#6d7580', unity: '#2f343c', curve: '#4fc3f7',
  ceiling: '#ffb74d', clean: '#ba68c8',
};

// Draws the curve: the grid, the curve, the ceiling and Clean Below, only when the settings or the
// size change. The polyline's points are kept in one reused array.
export function createCurveView(canvas) {
  const layerCtx = canvas.getContext('2d');
  const points = new Float32Array(POINTS * 2);
  let key = '';
  let map = null;
  let ratio = 1;
  let knee = null;

  function drawLayer(settings) {
    const { width, height } = canvas;
    const c = layerCtx;
    c.fillStyle = COLOURS.back;
    c.fillRect(0, 0, width, height);
    c.font = `${9 * ratio}px Inter, sans-serif`;
    c.fillStyle = COLOURS.grid;
    c.textBaseline = 'top';
    for (let db = VIEW.inMin; db <= VIEW.inMax; db += 6) {
      c.fillStyle = COLOURS.grid;
      c.fillRect(Math.round(map.x(db)), map.y(VIEW.outMax), ratio, map.y(VIEW.outMin) - map.y(VIEW.outMax));
      c.fillStyle = COLOURS.label;
      c.textAlign = 'center';
      c.fillText(String(db), map.x(db), map.y(VIEW.outMin) + 3 * ratio);
    }
    c.textBaseline = 'middle';
    c.textAlign = 'right';
    for (let db = VIEW.outMin; db <= VIEW.outMax; db += 6) {
      c.fillStyle = COLOURS.grid;
      c.fillRect(map.x(VIEW.inMin), Math.round(map.y(db)), map.x(VIEW.inMax) - map.x(VIEW.inMin), ratio);
      c.fillStyle = COLOURS.label;
      c.fillText(String(db), map.x(VIEW.inMin) - 4 * ratio, map.y(db));
    }
    c.strokeStyle = COLOURS.unity;
    c.lineWidth = ratio;
    c.beginPath();
    c.moveTo(map.x(VIEW.inMin), map.y(VIEW.inMin));
    c.lineTo(map.x(VIEW.outMax), map.y(VIEW.outMax));
    c.stroke();

    knee = kneeOf(settings);
    for (let i = 0; i < POINTS; i += 1) {
      const db = VIEW.inMin + (i / (POINTS - 1)) * (VIEW.inMax - VIEW.inMin);
      points[2 * i] = map.x(db);
      points[2 * i + 1] = map.y(transferDb(db, knee));
    }
    c.strokeStyle = COLOURS.curve;
    c.lineWidth = 2 * ratio;
    c.beginPath();
    c.moveTo(points[0], points[1]);
    for (let i = 1; i < POINTS; i += 1) c.lineTo(points[2 * i], points[2 * i + 1]);
    c.stroke();

    // The ceiling across the whole plot, and Clean Below where the knee starts.
    c.fillStyle = COLOURS.ceiling;
    c.fillRect(map.x(VIEW.inMin), Math.round(map.y(settings.ceilingDb)) - ratio, map.x(VIEW.inMax) - map.x(VIEW.inMin), 2 * ratio);
    if (settings.softClip && !knee.hard) {
      const x = Math.round(map.x(settings.cleanBelowDb));
      c.fillStyle = COLOURS.clean;
      c.fillRect(x - ratio, map.y(VIEW.outMax), 2 * ratio, map.y(VIEW.outMin) - map.y(VIEW.outMax));
    }
  }

  return {
    get map() { return map; },
    // Draws the curve when the settings or the size changed; `settings` is {ceilingDb,
    // cleanBelowDb, curve, softClip}. True when it drew.
    draw(settings, devicePixelRatio) {
      ratio = devicePixelRatio;
      const pad = { left: 26 * ratio, right: 8 * ratio, top: 8 * ratio, bottom: 16 * ratio };
      const next = `${canvas.width}x${canvas.height}/${settings.ceilingDb}/${settings.cleanBelowDb}/${settings.curve}/${settings.softClip}`;
      if (next === key) return false;
      key = next;
      map = plotMap(canvas.width, canvas.height, pad);
      drawLayer(settings);
      return true;
    },
    // Where the input-peak marker sits, in canvas pixels, and whether it is above the ceiling;
    // null when there is no peak to show. The marker is an element of its own over the canvas,
    // so that a moving marker repaints a dot instead of the whole curve.
    marker(settings, peakDb) {
      if (!map || peakDb === null || peakDb <= VIEW.inMin) return null;
      const db = Math.min(VIEW.inMax, peakDb);
      const out = transferDb(db, knee);
      return { x: map.x(db), y: map.y(out), clipping: out >= settings.ceilingDb - 0.05 };
    },
  };
}
