import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTraceHistory } from '../scripts/trace.js';

const bucket = (index, activity, gainReductionDb = -1) => ({ index, activity, gainReductionDb });
const read = (history, channel) => {
  const out = [];
  history.forEach(channel, (age, activity) => out.push(activity));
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
