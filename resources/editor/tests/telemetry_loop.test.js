import test from 'node:test';
import assert from 'node:assert/strict';
import { createTelemetryLoop } from '../scripts/frame_loop.js';
import { FLOOR_DB as FLOOR, readTelemetryResponse } from '../scripts/records.js';
import { ACTIVITY_CODE, createTraceHistory } from '../scripts/trace.js';
import { createLevelMeter } from '../scripts/meters.js';
import { meterScale } from '../scripts/meter_scale.js';
import { pixelCanvas } from './pixel_canvas.js';

const FRAME_MS = 1000 / 60;
// How long the stand-in takes to answer a poll.
const REPLY_MS = 2;

// The page's clock, its timers and its animation frames (one each 1/60 s), run in virtual time.
function pageClock() {
  let now = 0;
  let nextId = 1;
  const due = new Map();
  const at = (time, fn) => {
    const id = nextId++;
    due.set(id, { time, fn });
    return id;
  };
  return {
    now: () => now,
    setTimer: (fn, ms) => at(now + ms, fn),
    clearTimer: (id) => due.delete(id),
    at,
    // The next display frame strictly after now.
    nextFrame: () => (Math.floor(now / FRAME_MS + 1e-9) + 1) * FRAME_MS,
    async runUntil(end) {
      assert.ok(end >= now, 'the clock never runs back');
      for (;;) {
        let next = null;
        for (const [id, entry] of due) {
          if (!next || entry.time < next[1].time || (entry.time === next[1].time && id < next[0])) next = [id, entry];
        }
        if (!next || next[1].time > end) break;
        due.delete(next[0]);
        now = next[1].time;
        next[1].fn(now);
        // The page's promise reactions run before the next task.
        await new Promise((resolve) => setImmediate(resolve));
      }
      now = end;
    },
  };
}

function level(channels, max) {
  const values = (c) => ({
    peak_db: c.peak, rms_db: FLOOR, max_peak_db: max, max_rms_db: FLOOR,
    over_dbfs: c.over, true_peak_db: FLOOR, max_true_peak_db: FLOOR, over_true_peak: false,
  });
  return {
    ...values({ peak: Math.max(channels[0].peak, channels[1].peak), over: channels[0].over || channels[1].over }),
    channels: channels.map((c, i) => ({ label: i ? 'R' : 'L', ...values(c) })),
  };
}

// The plug-in as the page sees it through "brimlet.get_telemetry": each processed segment raises
// the input's held peaks and over flags and finishes one clip-trace bucket per channel; a poll
// takes the held values into a new frame when anything was published, keeps it in a history,
// and answers the frames after the page's sequence number merged into one.
function standInPlugin() {
  let counter = 1;
  let bucket = 0;
  let maxPeak = FLOOR;
  let held = [{ peak: FLOOR, over: false }, { peak: FLOOR, over: false }];
  let buckets = [[], []];
  const history = [];
  const polls = [];
  const silent = { level: { peak: FLOOR, over: false }, activity: 'none' };
  return {
    polls,
    // The held maxima back to the floor, as a click on a meter, playback starting, a preset or
    // another editor has it: the frames not yet taken go with them.
    resetMaxima() {
      maxPeak = FLOOR;
      history.length = 0;
    },
    published: () => bucket,
    // How many buckets the frame `seq` and those before it hold.
    bucketsUpTo: (seq) => history.find((f) => f.seq === seq).upTo,
    // One segment: per channel {peak, over} and the activity of the buckets it finished.
    segment({ channels = [silent.level, silent.level], activity = 'none' } = {}) {
      held = held.map((h, c) => ({ peak: Math.max(h.peak, channels[c].peak), over: h.over || channels[c].over }));
      maxPeak = Math.max(maxPeak, ...channels.map((c) => c.peak));
      const active = activity !== 'none';
      for (const list of buckets) {
        list.push({
          bucket_index: bucket, original_db: active ? -1 : FLOOR, gain_reduction_db: active ? 4 : 0,
          hard_gain_reduction_db: 0, soft_gain_reduction_limit_db: 0, activity,
        });
      }
      bucket += 1;
      counter += 1;
    },
    answer(afterSeq, time) {
      polls.push(time);
      if (!history.length || history.at(-1).seq !== counter) {
        history.push({ seq: counter, held, buckets, upTo: bucket });
        held = [{ peak: FLOOR, over: false }, { peak: FLOOR, over: false }];
        buckets = [[], []];
      }
      while (history.length > 728) history.shift();
      const newest = history.at(-1);
      if (afterSeq === newest.seq) return { visible: true, telemetry: null };
      const picked = afterSeq !== null && afterSeq < newest.seq ? history.filter((f) => f.seq > afterSeq) : history;
      const channels = [0, 1].map((c) => ({
        peak: Math.max(...picked.map((f) => f.held[c].peak)), over: picked.some((f) => f.held[c].over),
      }));
      const quiet = level([{ peak: FLOOR, over: false }, { peak: FLOOR, over: false }], FLOOR);
      return {
        visible: true,
        telemetry: {
          seq: newest.seq,
          sample_rate: 48000,
          processing: { state: 'active', session_id: 1 },
          input: level(channels, maxPeak),
          output: quiet,
          clip_output: quiet,
          gain_reduction: { db: 0, max_db: 0, channels: [{ label: 'L', db: 0, max_db: 0 }, { label: 'R', db: 0, max_db: 0 }] },
          clip_activity: ['none', 'none'],
          clip_trace: { bucket_hz: 120, channels: [0, 1].map((c) => picked.flatMap((f) => f.buckets[c])) },
          curve_params: { curve: 0.5, ceiling_db: 0, clean_below_db: -3 },
          curve_marker: { input_peak_db: FLOOR },
          monitor: {},
        },
      };
    },
  };
}

// The input meter as the page draws it: repainting what moved, all of it after a new size. The
// over markers sit in the top row above the two bars, which start at 24 and 42 px.
const METER = { width: 60, height: 120, scale: meterScale('dbfs'), markers: [30, 50] };
const LIT = '#ff5252';
function wholeMeter(level) {
  const canvas = pixelCanvas(METER.width, METER.height);
  createLevelMeter()(canvas.ctx, METER.width, METER.height, level, METER.scale, 1, true);
  return canvas.pixels;
}

// A page on the stand-in: its telemetry loop, the clip trace's history, its input meter, and what
// it drew when (the frame, and which over markers were lit).
function page(plugin) {
  const clock = pageClock();
  const trace = createTraceHistory(480);
  const drawn = [];
  const meter = pixelCanvas(METER.width, METER.height);
  const drawMeter = createLevelMeter();
  let whole = true;
  let frames = 0;
  let latest = null;
  let newest = null;
  let shown = null;
  const loop = createTelemetryLoop({
    requestFrame: (fn) => clock.at(clock.nextFrame(), (time) => {
      frames += 1;
      fn(time);
    }),
    cancelFrame: clock.clearTimer,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    now: clock.now,
    fetchTelemetry: (cursor) => {
      const answer = plugin.answer(cursor, clock.now());
      return new Promise((resolve) => clock.setTimer(() => resolve(readTelemetryResponse(answer)), REPLY_MS));
    },
    onTelemetry(frame, changes) {
      trace.add(frame.clipTrace.channels);
      newest = frame;
      if (changes) latest = frame;
    },
    holdsActivity: () => trace.holdsActivity(),
    draw(time) {
      if (latest && (latest !== shown || whole)) {
        drawMeter(meter.ctx, METER.width, METER.height, latest.input, METER.scale, 1, whole);
        whole = false;
      }
      if (latest !== shown) drawn.push({ time, frame: latest, lit: METER.markers.map((x) => meter.pixels[x] === LIT) });
      shown = latest;
      return false;
    },
  });
  loop.setFrameRate(60);
  loop.setDocumentVisible(true);
  loop.setEditorShown(true);
  return {
    clock, trace, drawn, loop, meter,
    frames: () => frames,
    newest: () => newest,
    latest: () => latest,
    // A new size: the meter is drawn whole at the next frame.
    resize() {
      whole = true;
      loop.wake();
    },
    // Polls and animation frames in [from, to).
    async count(from, to) {
      await clock.runUntil(from);
      const [polls, framesBefore] = [plugin.polls.length, frames];
      await clock.runUntil(to);
      return { polls: plugin.polls.length - polls, frames: frames - framesBefore };
    },
  };
}

// Segments of 10 ms from `from` to `to`, each made by `make` (its time).
function processing(plugin, clock, from, to, make = () => ({})) {
  for (let t = from; t < to; t += 10) clock.at(t, () => plugin.segment(make(t)));
}

test('an editor whose screen does not change polls ten times a second and asks for no animation frames', async () => {
  const plugin = standInPlugin();
  const p = page(plugin);
  // Nothing processed: the polls bring no frame.
  const resting = await p.count(1000, 2000);
  // Silence processed: frames whose levels sit at the floor, with buckets of no activity.
  processing(plugin, p.clock, 2000, 5000);
  const silent = await p.count(3000, 4000);
  for (const [what, counted] of [['nothing processed', resting], ['silence', silent]]) {
    assert.ok(counted.polls >= 9 && counted.polls <= 11, `${what}: ${counted.polls} polls in a second`);
    assert.equal(counted.frames, 0, `${what}: animation frames`);
  }
});

// What changes the screen after rest, and how a drawn frame shows it.
const changes = [
  ['a level', { channels: [{ peak: -6, over: false }, { peak: FLOOR, over: false }] },
    (frame) => frame.input.channels[0].peakDb === -6 && frame.input.channels[0].maxPeakDb === -6],
  ['an over flag', { channels: [{ peak: FLOOR, over: false }, { peak: 0.5, over: true }] },
    (frame) => frame.input.channels[1].overDbfs && frame.input.channels[1].peakDb === 0.5],
  ['a clip-trace bucket', { activity: 'ceiling' },
    (frame) => frame.clipTrace.channels.every((list) => list.some((b) => b.activity === 'ceiling'))],
];

test('the first frame that changes the screen is drawn within 100 ms and one frame, with all it merged', async () => {
  for (const [what, change, shows] of changes) {
    // At every phase against the resting polls.
    for (let phase = 0; phase < 100; phase += 7) {
      const plugin = standInPlugin();
      const p = page(plugin);
      const start = 3000 + phase;
      processing(plugin, p.clock, 2000, 12000);
      p.clock.at(start, () => plugin.segment(change));
      // A one-sample peak on the other channel, in a segment of its own.
      p.clock.at(start + 20, () => plugin.segment({ channels: [{ peak: FLOOR, over: false }, { peak: -40, over: false }] }));
      await p.clock.runUntil(start - 1);
      const bucketsBefore = plugin.published();
      await p.clock.runUntil(start + 150);
      const first = p.drawn.find((d) => d.time > start && shows(d.frame));
      assert.ok(first, `${what} at +${phase} ms: never drawn`);
      assert.ok(first.time - start <= 100 + FRAME_MS + REPLY_MS, `${what} at +${phase} ms: drawn after ${first.time - start} ms`);
      // Every bucket published, in order, none twice; the active one among them.
      assert.equal(p.trace.written(0), plugin.bucketsUpTo(p.newest().seq), `${what}: buckets kept`);
      let active = 0;
      p.trace.forEachSince(0, bucketsBefore, (slot, activity) => { if (activity === ACTIVITY_CODE[change.activity]) active += 1; });
      if (change.activity) assert.equal(active, 1, `${what}: the active bucket`);
      // Back at the frame rate at once, and at rest again once the screen stops changing (the
      // trace's activity swept away after four seconds).
      const lively = await p.count(start + 150, start + 400);
      assert.ok(lively.polls >= 13 && lively.frames >= 13, `${what}: ${JSON.stringify(lively)} after the change`);
      assert.ok(p.drawn.some((d) => d.time > start + 20 && d.frame.input.channels[1].peakDb >= -40),
        `${what}: the one-segment peak after it`);
      const after = await p.count(start + 6000, start + 7000);
      assert.ok(after.polls <= 11 && after.frames === 0, `${what}: ${JSON.stringify(after)} at rest again`);
    }
  }
});

// The plug-in flags an over only in the frame it came in; the engineer sees it until they clear
// it, and every way the held maxima are reset reaches the page as the held maximum falling.
test('an over keeps its channel\'s marker lit, through rest and a new size, until the held maximum falls', async () => {
  const music = () => ({ channels: [{ peak: -6, over: false }, { peak: -6, over: false }] });
  const signals = [
    ['music', music],
    // The page rests after the over; the music comes back before the reset, or the page rests on.
    ['silence, then music', (t) => (t < 5500 ? {} : music())],
    ['silence', () => ({})],
  ];
  const resets = [
    // The click's pointerdown wakes the page; the plug-in resets when the request reaches it.
    ['a click on the meter', (plugin, p) => { p.loop.wake(); plugin.resetMaxima(); }],
    ['a reset the page did not ask for', (plugin) => plugin.resetMaxima()],
  ];
  for (const [signal, make] of signals) {
    for (const [reset, doReset] of resets) {
      const what = `${signal}, ${reset}`;
      const plugin = standInPlugin();
      const p = page(plugin);
      processing(plugin, p.clock, 2000, 3000, music);
      p.clock.at(3000, () => plugin.segment({ channels: [{ peak: -6, over: false }, { peak: 0.5, over: true }] }));
      processing(plugin, p.clock, 3010, 9000, make);
      p.clock.at(5000, () => p.resize());
      p.clock.at(6000, () => doReset(plugin, p));
      await p.clock.runUntil(4000);
      if (signal !== 'music') assert.equal((await p.count(4000, 4999)).frames, 0, `${what}: a held over keeps the page awake`);
      await p.clock.runUntil(4999);
      const litRepaint = [p.meter.pixels.slice(), wholeMeter(p.latest().input)];
      await p.clock.runUntil(5100);
      const afterResize = METER.markers.map((x) => p.meter.pixels[x] === LIT);
      await p.clock.runUntil(9000);
      const over = p.drawn.findIndex((d) => d.frame.input.channels[1].overDbfs);
      const fell = p.drawn.findIndex((d) => d.time > 6000 && d.frame.input.channels[1].maxPeakDb < 0.5);
      assert.ok(over >= 0 && fell > over, `${what}: the over at ${over} and the fall at ${fell} drawn`);
      assert.ok(p.drawn[fell].time - 6000 <= 100 + FRAME_MS + REPLY_MS, `${what}: the fall drawn ${p.drawn[fell].time - 6000} ms after the reset`);
      p.drawn.forEach((d, i) => {
        if (i >= over) assert.deepEqual(d.lit, [false, i < fell], `${what}: the markers lit at ${d.time.toFixed(1)} ms`);
      });
      assert.deepEqual(afterResize, [false, true], `${what}: the markers after a new size`);
      assert.deepEqual(...litRepaint, `${what}: repainted, the lit marker differs from a whole redraw`);
      assert.deepEqual(p.meter.pixels, wholeMeter(p.latest().input), `${what}: repainted, the cleared marker differs from a whole redraw`);
    }
  }
});
