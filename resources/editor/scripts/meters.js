// Level meters drawn on canvas. Each meter keeps its canvas sized to the device pixel ratio and
// draws from the latest frame; nothing is allocated per frame.
import { meterScale } from './meter_scale.js';

const COLOURS = {
  back: '#101216', rms: '#2f8fbf', peak: '#4fc3f7', hold: '#e6e8eb', over: '#ff5252',
  tick: '#5b626c', label: '#9aa1ab', gr: '#ffb74d',
};

// Matches the canvas's pixel buffer to its box; returns true when it changed.
export function fitCanvas(canvas, ratio) {
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width === width && canvas.height === height) return false;
  canvas.width = width;
  canvas.height = height;
  return true;
}

// Draws a scale's tick marks and labels in the column left of the bars, from `top` (the scale's
// 1) down `span` rows (its 0). Labels keep a line's height apart, so a short meter labels fewer
// ticks instead of overprinting; the bars leave half a label's height below the lowest tick, so
// no label is cut at the canvas's edge.
function drawTicks(ctx, ticks, labelWidth, top, span, ratio) {
  ctx.font = `${9 * ratio}px Inter, sans-serif`;
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  let lastLabel = -Infinity;
  for (const tick of ticks) {
    const y = top + span * (1 - tick.fraction);
    ctx.fillStyle = COLOURS.tick;
    ctx.fillRect(labelWidth - 3 * ratio, y, 3 * ratio, ratio);
    if (y - lastLabel >= 10 * ratio) {
      lastLabel = y;
      ctx.fillStyle = COLOURS.label;
      ctx.fillText(tick.label, labelWidth - 4 * ratio, y);
    }
  }
}
const LABEL_WIDTH = 22;
const LABEL_HALF_HEIGHT = 6;

// A two-channel level meter (RMS bar, peak bar, held maximum, over marker) on one canvas. The
// scale (background, ticks, labels) and the bars are drawn whole after a new size (`withScale`)
// or when the scale itself changed; a frame then repaints just the rows where a bar's top or
// the held maximum moved and an over marker that changed, because the browser's cost of a frame
// follows the area that changed. The rows last drawn are kept in one typed array.
export function createLevelMeter() {
  // Per channel: peak top, RMS top, held-maximum row, over flag (-1 before the first frame).
  const shown = new Int32Array(8).fill(-1);
  let drawnScale = null;

  return function drawLevelMeter(ctx, width, height, level, scale, ratio, withScale = true) {
    const labelWidth = Math.round(LABEL_WIDTH * ratio);
    const gap = Math.round(2 * ratio);
    const barWidth = Math.floor((width - labelWidth - gap) / 2 - gap);
    const overHeight = Math.round(5 * ratio);
    const top = overHeight + gap;
    const bottom = height - Math.round(LABEL_HALF_HEIGHT * ratio);
    const span = bottom - top;
    const line = Math.max(1, Math.round(ratio));
    if (withScale || scale !== drawnScale) {
      drawnScale = scale;
      ctx.fillStyle = COLOURS.back;
      ctx.fillRect(0, 0, width, height);
      drawTicks(ctx, scale.ticks, labelWidth, top, span, ratio);
      shown.fill(-1);
    }
    const row = (fraction) => top + Math.round(span * (1 - fraction));
    for (let i = 0; i < 2; i += 1) {
      const channel = level.channels[i];
      const x = labelWidth + gap + i * (barWidth + gap);
      const peak = row(scale.fraction(channel.peakDb));
      const rms = row(scale.fraction(channel.rmsDb));
      const hold = row(scale.fraction(channel.maxPeakDb));
      const over = channel.overDbfs || channel.overTruePeak || channel.overHeld ? 1 : 0;
      const o = i * 4;
      // Repaints rows [from, to) of this bar: background, the peak and RMS fills, the hold line.
      const paint = (from, to) => {
        const a = Math.max(top, Math.min(from, to));
        const b = Math.min(bottom, Math.max(from, to));
        if (b <= a) return;
        ctx.fillStyle = COLOURS.back;
        ctx.fillRect(x, a, barWidth, b - a);
        const peakFrom = Math.max(a, peak);
        if (peakFrom < b) {
          ctx.fillStyle = COLOURS.peak;
          ctx.fillRect(x, peakFrom, barWidth, b - peakFrom);
        }
        const rmsFrom = Math.max(a, rms);
        if (rmsFrom < b) {
          ctx.fillStyle = COLOURS.rms;
          ctx.fillRect(x, rmsFrom, barWidth, b - rmsFrom);
        }
        if (hold + line > a && hold < b) {
          ctx.fillStyle = COLOURS.hold;
          ctx.fillRect(x, Math.max(a, hold), barWidth, Math.min(b, hold + line) - Math.max(a, hold));
        }
      };
      if (shown[o] < 0) {
        paint(top, bottom);
      } else {
        if (peak !== shown[o]) paint(peak, shown[o]);
        if (rms !== shown[o + 1]) paint(rms, shown[o + 1]);
        if (hold !== shown[o + 2]) {
          paint(shown[o + 2], shown[o + 2] + line);
          paint(hold, hold + line);
        }
      }
      if (over !== shown[o + 3]) {
        ctx.fillStyle = over ? COLOURS.over : COLOURS.tick;
        ctx.fillRect(x, 0, barWidth, overHeight);
      }
      shown[o] = peak;
      shown[o + 1] = rms;
      shown[o + 2] = hold;
      shown[o + 3] = over;
    }
  };
}

// Gain reduction grows downward from the top: none at the top, 24 dB at the bottom, on a scale
// of its own. The plug-in reports reduction as a positive number of dB; its size is drawn.
const GR_RANGE_DB = 24;
const GR_TICKS = [0, 3, 6, 9, 12, 18, 24].map((db) => ({
  label: db === 0 ? '0' : `\u2212${db}`, fraction: 1 - db / GR_RANGE_DB,
}));

export function drawGainReduction(ctx, width, height, gainReduction, ratio) {
  createGainReductionMeter()(ctx, width, height, gainReduction, ratio, true);
}

// The gain-reduction meter, repainting like the level meters only the rows where a bar's end or
// the held maximum moved (`whole` paints all of it with its scale, after a new size).
export function createGainReductionMeter() {
  // Per channel: bar end row, held-maximum row (-1 before the first frame).
  const shown = new Int32Array(4).fill(-1);
  return function draw(ctx, width, height, gainReduction, ratio, whole = false) {
    const labelWidth = Math.round(LABEL_WIDTH * ratio);
    const gap = Math.round(2 * ratio);
    const top = Math.round(LABEL_HALF_HEIGHT * ratio);
    const bottom = height - top;
    const span = bottom - top;
    const barWidth = Math.floor((width - labelWidth - gap) / 2 - gap);
    const line = Math.max(1, Math.round(ratio));
    if (whole) {
      shown.fill(-1);
      ctx.fillStyle = COLOURS.back;
      ctx.fillRect(0, 0, width, height);
      drawTicks(ctx, GR_TICKS, labelWidth, top, span, ratio);
    }
    const rowOf = (db) => top + Math.round(span * Math.min(1, Math.abs(db) / GR_RANGE_DB));
    for (let i = 0; i < 2; i += 1) {
      const channel = gainReduction.channels[i];
      const depth = rowOf(channel.db);
      const held = rowOf(channel.maxDb);
      const x = labelWidth + gap + i * (barWidth + gap);
      const paint = (from, to) => {
        const a = Math.max(top, Math.min(from, to));
        const b = Math.min(bottom, Math.max(from, to));
        if (b <= a) return;
        ctx.fillStyle = COLOURS.back;
        ctx.fillRect(x, a, barWidth, b - a);
        if (depth > a) {
          ctx.fillStyle = COLOURS.gr;
          ctx.fillRect(x, a, barWidth, Math.min(b, depth) - a);
        }
        if (held + line > a && held < b) {
          ctx.fillStyle = COLOURS.hold;
          ctx.fillRect(x, Math.max(a, held), barWidth, Math.min(b, held + line) - Math.max(a, held));
        }
      };
      const o = i * 2;
      if (shown[o] < 0) {
        paint(top, bottom);
      } else {
        if (depth !== shown[o]) paint(depth, shown[o]);
        if (held !== shown[o + 1]) {
          paint(shown[o + 1], shown[o + 1] + line);
          paint(held, held + line);
        }
      }
      shown[o] = depth;
      shown[o + 1] = held;
    }
  };
}

export function createMeterScaleCache() {
  let key = '';
  let scale = null;
  return (kind, reference) => {
    const next = `${kind}/${reference}`;
    if (next !== key) {
      key = next;
      scale = meterScale(kind, reference);
    }
    return scale;
  };
}
