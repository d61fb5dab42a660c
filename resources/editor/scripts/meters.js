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

// Draws a two-channel level meter (RMS bar, peak bar, held maximum, over marker). The scale
// (background, ticks, labels) is drawn only when `withScale` is set, after a new size or scale;
// a frame repaints just the bars' columns, which keeps what the browser must repaint small.
export function drawLevelMeter(ctx, width, height, level, scale, ratio, withScale = true) {
  const labelWidth = 22 * ratio;
  const gap = 2 * ratio;
  const barWidth = (width - labelWidth - gap) / 2 - gap;
  const overHeight = 5 * ratio;
  const top = overHeight + gap;
  const span = height - top;
  ctx.fillStyle = COLOURS.back;
  if (withScale) {
    ctx.fillRect(0, 0, width, height);
    ctx.font = `${9 * ratio}px Inter, sans-serif`;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    // Labels keep a line's height apart; a short meter labels fewer ticks instead of overprinting.
    let lastLabel = -Infinity;
    for (const tick of scale.ticks) {
      const y = top + span * (1 - tick.fraction);
      ctx.fillStyle = COLOURS.tick;
      ctx.fillRect(labelWidth - 3 * ratio, y, 3 * ratio, ratio);
      if (y - lastLabel >= 10 * ratio) {
        lastLabel = y;
        ctx.fillStyle = COLOURS.label;
        ctx.fillText(tick.label, labelWidth - 4 * ratio, y);
      }
    }
  } else {
    ctx.fillRect(labelWidth, 0, width - labelWidth, height);
  }
  for (let i = 0; i < 2; i += 1) {
    const channel = level.channels[i];
    const x = labelWidth + gap + i * (barWidth + gap);
    const peak = scale.fraction(channel.peakDb);
    const rms = scale.fraction(channel.rmsDb);
    const hold = scale.fraction(channel.maxPeakDb);
    ctx.fillStyle = COLOURS.peak;
    ctx.fillRect(x, top + span * (1 - peak), barWidth, span * peak);
    ctx.fillStyle = COLOURS.rms;
    ctx.fillRect(x, top + span * (1 - rms), barWidth, span * rms);
    ctx.fillStyle = COLOURS.hold;
    ctx.fillRect(x, top + span * (1 - hold), barWidth, ratio);
    ctx.fillStyle = channel.overDbfs || channel.overTruePeak ? COLOURS.over : COLOURS.tick;
    ctx.fillRect(x, 0, barWidth, overHeight);
  }
}

// Gain reduction grows downward from the top: none at the top, 24 dB at the bottom. The plug-in
// reports reduction as a positive number of dB; its size is what is drawn.
export function drawGainReduction(ctx, width, height, gainReduction, ratio) {
  ctx.fillStyle = COLOURS.back;
  ctx.fillRect(0, 0, width, height);
  const barWidth = width / 2 - ratio;
  for (let i = 0; i < 2; i += 1) {
    const channel = gainReduction.channels[i];
    const depth = Math.min(1, Math.abs(channel.db) / 24);
    const held = Math.min(1, Math.abs(channel.maxDb) / 24);
    const x = i * (barWidth + 2 * ratio);
    ctx.fillStyle = COLOURS.gr;
    ctx.fillRect(x, 0, barWidth, height * depth);
    ctx.fillStyle = COLOURS.hold;
    ctx.fillRect(x, height * held, barWidth, ratio);
  }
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
