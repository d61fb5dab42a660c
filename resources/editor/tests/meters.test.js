import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFrameLoop, createTelemetryPoller } from '../scripts/frame_loop.js';
import { formatDb, meterScale } from '../scripts/meter_scale.js';
import { pixelCanvas } from './pixel_canvas.js';

test('the frame loop runs only while the editor is shown and the document visible', () => {
  const frames = new Map();
  let next = 1;
  const cancelled = [];
  const drawn = [];
  const loop = createFrameLoop({
    requestFrame: (fn) => { frames.set(next, fn); return next++; },
    cancelFrame: (h) => { cancelled.push(h); frames.delete(h); },
    onFrame: (t) => drawn.push(t),
  });
  loop.setEditorShown(true);
  loop.setDocumentVisible(true);
  assert.equal(frames.size, 1, 'one loop, however often it is started');
  const [handle, fn] = [...frames][0];
  frames.delete(handle);
  fn(16);
  assert.deepEqual(drawn, [16]);
  loop.setDocumentVisible(false);
  assert.equal(frames.size, 0);
  assert.equal(loop.running, false);
  loop.setDocumentVisible(true);
  loop.setEditorShown(false);
  assert.equal(frames.size, 0);
  assert.equal(cancelled.length, 2);
});

test('telemetry polls one at a time at the frame rate and follows the cursor', async () => {
  let t = 0;
  const asked = [];
  const replies = [];
  const frames = [];
  const poller = createTelemetryPoller(
    (cursor) => { asked.push(cursor); return new Promise((resolve) => replies.push(resolve)); },
    (frame) => frames.push(frame.seq), () => t);
  poller.setFrameRate(30);
  poller.poll();
  t = 40;
  poller.poll(); // still waiting for the first answer
  assert.deepEqual(asked, [null]);
  replies.shift()({ visible: true, frame: { seq: 8 } });
  await new Promise((r) => setImmediate(r));
  t = 50;
  poller.poll(); // too soon for 30 frames per second
  t = 70;
  poller.poll();
  replies.shift()({ visible: true, frame: null }); // nothing new: no frame, cursor kept
  await new Promise((r) => setImmediate(r));
  t = 110;
  poller.resetCursor();
  poller.poll();
  assert.deepEqual(asked, [null, 8, null]);
  assert.deepEqual(frames, [8]);
});

test('meter scales place levels and label ticks', () => {
  const dbfs = meterScale('dbfs', -14);
  const lufs = meterScale('lufs', -14);
  const cases = [
    [dbfs.fraction(0), 1], [dbfs.fraction(-60), 0], [dbfs.fraction(-30), 0.5], [dbfs.fraction(6), 1],
    [dbfs.fraction(-120), 0], [lufs.fraction(-14), 36 / 45], [lufs.fraction(-5), 1],
    [meterScale('lufs', null).fraction(-30), 0.5],
  ];
  for (const [actual, expected] of cases) {
    assert.ok(Math.abs(actual - expected) < 1e-9, `${actual} vs ${expected}`);
  }
  assert.deepEqual(lufs.ticks.slice(0, 4).map((t) => t.label), ['+9', '+6', '+3', '0']);
  assert.deepEqual([formatDb(-3.04), formatDb(-0.01), formatDb(-120), formatDb(null), formatDb(1.25)],
    ['\u22123.0', '0.0', '\u2212\u221e', '\u2212\u221e', '1.3']);
});

test('gain reduction, reported as positive dB, grows down from the top of its own scale', async () => {
  const { drawGainReduction } = await import('../scripts/meters.js');
  const rects = [];
  const labels = [];
  const ctx = { fillRect: (x, y, w, h) => rects.push({ style: ctx.fillStyle, y, h }), fillStyle: '',
    fillText: (text) => labels.push(text) };
  drawGainReduction(ctx, 60, 240, { channels: [{ db: 12, maxDb: 18 }, { db: 0, maxDb: 0 }] }, 1);
  // The scale runs from 6 px (none) to 234 px (24 dB), half a label's height inside the edges.
  const bars = rects.filter((r) => r.style === '#ffb74d');
  assert.deepEqual(bars.map((r) => [r.y, r.h]), [[6, 114]]);
  const held = rects.filter((r) => r.style === '#e6e8eb');
  assert.deepEqual(held.map((r) => r.y), [177, 6]);
  assert.deepEqual(labels, ['0', '\u22123', '\u22126', '\u22129', '\u221212', '\u221218', '\u221224']);
});

// A canvas double that records the labels drawn and where.
function labelCanvas() {
  const labels = [];
  const ctx = { fillStyle: '', font: '', fillRect() {}, fillText: (text, x, y) => labels.push({ text, y }) };
  return { ctx, labels };
}

test('meter labels follow a new scale at once and none is cut at the edges', async () => {
  const { createLevelMeter, createGainReductionMeter } = await import('../scripts/meters.js');
  const c = { peakDb: -12, rmsDb: -20, maxPeakDb: -6, overDbfs: false, overTruePeak: false };
  const level = { channels: [c, c] };
  const { ctx, labels } = labelCanvas();
  const draw = createLevelMeter();
  const dbfs = meterScale('dbfs', -14);
  draw(ctx, 60, 400, level, dbfs, 1, true);
  assert.ok(labels.some((l) => l.text === '-60'));
  labels.length = 0;
  draw(ctx, 60, 400, level, dbfs, 1, false);
  assert.deepEqual(labels, [], 'an unchanged scale is not drawn again');
  draw(ctx, 60, 400, level, meterScale('lufs', -14), 1, false);
  assert.deepEqual(labels.slice(0, 2).map((l) => l.text), ['+9', '+6'], 'the relative scale is labelled at once');
  for (const ratio of [1, 2]) {
    const gr = { channels: [{ db: 3, maxDb: 6 }, { db: 3, maxDb: 6 }] };
    const draws = [
      (ctx, height) => createLevelMeter()(ctx, 60 * ratio, height, level, dbfs, ratio, true),
      (ctx, height) => createGainReductionMeter()(ctx, 60 * ratio, height, gr, ratio, true),
    ];
    for (const drawMeter of draws) {
      const canvas = labelCanvas();
      const height = 300 * ratio;
      drawMeter(canvas.ctx, height);
      // Labels are 9 px high, centred on their tick.
      const cut = canvas.labels.filter((l) => l.y - 4.5 * ratio < 0 || l.y + 4.5 * ratio > height);
      assert.deepEqual(cut, [], `labels cut at ratio ${ratio}`);
    }
  }
});

test('a meter repainting only what moved ends up as a whole redraw would, and paints little', async () => {
  const { createLevelMeter } = await import('../scripts/meters.js');
  const scale = meterScale('dbfs');
  const level = (peakDb, rmsDb, maxPeakDb, over) => {
    const c = { peakDb, rmsDb, maxPeakDb, overDbfs: over, overTruePeak: false };
    return { channels: [c, { ...c, peakDb: peakDb - 3 }] };
  };
  const frames = [level(-12, -20, -6, false), level(-10, -19, -6, false), level(-30, -35, -3, true),
    level(-1, -8, -1, false), level(-1, -8, -1, false), level(-120, -120, -1, false)];
  const incremental = pixelCanvas(60, 200);
  const draw = createLevelMeter();
  draw(incremental.ctx, 60, 200, frames[0], scale, 1, true);
  const whole = incremental.takePainted();
  for (const frame of frames.slice(1)) {
    draw(incremental.ctx, 60, 200, frame, scale, 1, false);
    const fresh = pixelCanvas(60, 200);
    createLevelMeter()(fresh.ctx, 60, 200, frame, scale, 1, true);
    assert.deepEqual(incremental.pixels, fresh.pixels, JSON.stringify(frame.channels[0]));
    const painted = incremental.takePainted();
    if (frame === frames[4]) assert.equal(painted, 0, 'an unchanged level paints nothing');
    else assert.ok(painted < whole, `a frame paints ${painted} of ${whole} pixels`);
  }
});

test('the gain-reduction meter repainting only what moved ends up as a whole redraw would', async () => {
  const { createGainReductionMeter } = await import('../scripts/meters.js');
  const gr = (db, maxDb) => ({ channels: [{ db, maxDb }, { db: db / 2, maxDb }] });
  const frames = [gr(3, 6), gr(9, 9), gr(0, 9), gr(0, 9), gr(24, 30)];
  const incremental = pixelCanvas(40, 120);
  const draw = createGainReductionMeter();
  draw(incremental.ctx, 40, 120, frames[0], 1, true);
  const whole = incremental.takePainted();
  for (const frame of frames.slice(1)) {
    draw(incremental.ctx, 40, 120, frame, 1);
    const fresh = pixelCanvas(40, 120);
    createGainReductionMeter()(fresh.ctx, 40, 120, frame, 1, true);
    assert.deepEqual(incremental.pixels, fresh.pixels, JSON.stringify(frame.channels));
    const painted = incremental.takePainted();
    if (frame === frames[3]) assert.equal(painted, 0, 'an unchanged reduction paints nothing');
    else assert.ok(painted < whole, `a frame paints ${painted} of ${whole} pixels`);
  }
});

// A NaN or infinite sample reaches the meters as the largest float (20·log10 of it, 770.6 dB),
// so that it reads as an overload and never as silence. The readouts show no such level: a level
// beyond the top of their scale reads as that top, and the over markers show the overload.
test('after a sample that is not a number the readouts stay on their scale and the overs show', async () => {
  const { readTelemetryFrame } = await import('../scripts/records.js');
  const { createTelemetryReadouts, dbText } = await import('../scripts/readouts.js');
  const { createLevelMeter } = await import('../scripts/meters.js');
  const standIn = 20 * Math.log10(3.4028234663852886e38);
  const channel = (name) => ({ name, peak_db: standIn, rms_db: -18, max_peak_db: standIn,
    max_rms_db: -18, over_dbfs: true, true_peak_db: standIn, max_true_peak_db: standIn,
    over_true_peak: true });
  const level = { ...channel(), channels: [channel('L'), channel('R')] };
  const lufs = { state: 'lufs', lufs: standIn };
  const side = { momentary: lufs, short_term: lufs, integrated: lufs };
  const frame = readTelemetryFrame({
    input: level, output: level, clip_output: level, loudness: { input: side, output: side },
    gain_reduction: { db: standIn, max_db: standIn,
      channels: [{ name: 'L', db: standIn, max_db: standIn }, { name: 'R', db: standIn, max_db: standIn }] },
    monitor: { loudness_match_db: null },
  });
  for (const comma of [false, true]) {
    const texts = new Map();
    const readouts = createTelemetryReadouts((id) => id, (id, text) => texts.set(id, text),
      (db) => dbText(db, comma), () => true);
    readouts.input(frame);
    readouts.right(frame);
    assert.equal(texts.get('readout-input-tp'), comma ? '99,9' : '99.9');
    assert.equal(texts.get('readout-output-tp'), comma ? '99,9 dBTP' : '99.9 dBTP');
    assert.equal(texts.get('readout-clip-output'), comma ? '99,9' : '99.9');
    for (const [id, text] of texts) {
      const number = Number(text.replace(/[^\d,.\u2212-]/g, '').replace(',', '.').replace('\u2212', '-'));
      assert.ok(!(Math.abs(number) > 99.9), `${id} reads ${text}`);
    }
  }
  // The over markers (the top row, above each of the two bars, which start at 24 and 42 px) are
  // lit on every meter.
  for (const meterLevel of [frame.input, frame.output, frame.clipOutput]) {
    const canvas = pixelCanvas(60, 200);
    createLevelMeter()(canvas.ctx, 60, 200, meterLevel, meterScale('dbfs'), 1, true);
    assert.deepEqual([canvas.pixels[30], canvas.pixels[50]], ['#ff5252', '#ff5252']);
  }
});
