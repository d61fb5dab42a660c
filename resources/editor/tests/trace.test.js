import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTraceHistory, createTraceView } from '../scripts/trace.js';
import { pixelCanvas } from './pixel_canvas.js';

const bucket = (index, activity, gainReductionDb = -1) => ({ index, activity, gainReductionDb });
const read = (history, channel) => {
  const out = [];
  history.forEachSince(channel, 0, (slot, activity) => out.unshift(activity));
  return out;
};

test('the trace keeps the newest buckets per channel, once each, newest first', () => {
  const history = createTraceHistory(3);
  history.add([[bucket(1, 'none'), bucket(2, 'soft_clip')], [bucket(1, 'ceiling')]]);
  // A frame that repeats bucket 2 (merged history) adds only what is new.
  history.add([[bucket(2, 'soft_clip'), bucket(3, 'ceiling'), bucket(4, 'soft_clip')], []]);
  assert.deepEqual(read(history, 0), [1, 2, 1], 'capacity 3 drops the oldest');
  assert.deepEqual(read(history, 1), [2]);
  history.reset();
  history.add([[bucket(0, 'ceiling')], []]);
  assert.deepEqual(read(history, 0), [2], 'a new session numbers from zero again');
});

test('the sweep draws only new columns and ends as a whole redraw would', () => {
  const history = createTraceHistory(20);
  const draw = createTraceView(history, 2);
  const screen = pixelCanvas(40, 20);
  draw(screen.ctx, 40, 20, true);
  screen.takePainted();
  const kinds = ['none', 'soft_clip', 'ceiling'];
  let index = 0;
  for (let frame = 0; frame < 9; frame += 1) {
    const buckets = [[], []];
    for (let k = 0; k < 3; k += 1, index += 1) {
      buckets[0].push(bucket(index, kinds[(index * 7) % 3], -(index % 12)));
      buckets[1].push(bucket(index, kinds[(index * 5) % 3], -3));
    }
    history.add(buckets);
    if (frame === 6) history.reset(); // a new processing session
    draw(screen.ctx, 40, 20, false);
    const whole = pixelCanvas(40, 20);
    createTraceView(history, 2)(whole.ctx, 40, 20, true);
    assert.deepEqual(screen.pixels, whole.pixels, `frame ${frame}`);
    const painted = screen.takePainted();
    // Three new columns and the gap per lane, each a background and at most a bar of 2x10 pixels.
    if (frame !== 6) assert.ok(painted <= (3 + 2) * 2 * (2 * 10) * 2, `frame ${frame} painted ${painted}`);
  }
});
