import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dbFromText, dragBounds, handleAt, kneeOf, plotMap, transferDb } from '../scripts/curve.js';

const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-6, `${label}: ${actual} vs ${expected}`);

test('the curve passes below Clean Below, bends in the knee and stays flat at the ceiling', () => {
  const soft = kneeOf({ ceilingDb: -1, cleanBelowDb: -6, curve: 0.5, softClip: true });
  // Curve 0.5: knee power 2, knee width twice the distance from Clean Below to the ceiling.
  near(soft.q, 2, 'power');
  near(soft.h, 2 * (soft.u - soft.w), 'width');
  const cases = [
    [-20, -20, 'linear far below'],
    [-6, -6, 'at Clean Below'],
    [6, -1, 'far above: the ceiling'],
  ];
  for (const [input, output, label] of cases) near(transferDb(input, soft), output, label);
  const inKnee = transferDb(-3, soft);
  assert.ok(inKnee < -3 && inKnee > -6, `the knee bends down but never below its start: ${inKnee}`);
  // At the knee's end the output has reached the ceiling exactly.
  near(transferDb(20 * Math.log10(soft.w + soft.h), soft), -1, 'knee end');
});

test('soft clip off, or Clean Below above the ceiling, is a plain clip', () => {
  for (const settings of [
    { ceilingDb: -3, cleanBelowDb: -12, curve: 0.5, softClip: false },
    { ceilingDb: -3, cleanBelowDb: -1, curve: 0.5, softClip: true },
  ]) {
    const knee = kneeOf(settings);
    assert.equal(knee.hard, true);
    near(transferDb(-3.5, knee), -3.5, 'below');
    near(transferDb(0, knee), -3, 'above');
  }
});

test('dB numbers are read from the plug-in\'s texts, with either minus sign', () => {
  const cases = [['-3.0 dB', -3], ['\u22123.5 dB', -3.5], ['0.0 dB', 0], ['+1.5 dB', 1.5], ['Off', null], [undefined, null]];
  for (const [text, expected] of cases) assert.equal(dbFromText(text), expected, String(text));
});

test('handles are picked by distance and dragged alone or linked within the range', () => {
  const map = plotMap(480, 420, { left: 0, right: 0, top: 0, bottom: 0 });
  const settings = { ceilingDb: -6, cleanBelowDb: -18, softClip: true };
  assert.equal(handleAt(map, map.x(-30), map.y(-6) + 3, settings, 8), 'ceiling');
  assert.equal(handleAt(map, map.x(-18) - 2, map.y(-30), settings, 8), 'clean_below');
  assert.equal(handleAt(map, map.x(-30), map.y(-30), settings, 8), null);
  assert.equal(handleAt(map, map.x(-18), map.y(-30), { ...settings, softClip: false }, 8), null,
    'without soft clip there is no Clean Below line to grab');

  const start = { ceilingDb: -6, cleanBelowDb: -18 };
  const cases = [
    ['ceiling', -3, false, { ceilingDb: -3, cleanBelowDb: -18 }],
    ['ceiling', 4, false, { ceilingDb: 0, cleanBelowDb: -18 }],
    ['clean_below', -12.04, false, { ceilingDb: -6, cleanBelowDb: -12 }],
    ['ceiling', -3, true, { ceilingDb: -3, cleanBelowDb: -15 }],
    // Linked, the pair stops where the lower one reaches the floor: the distance is kept.
    ['ceiling', -20, true, { ceilingDb: -12, cleanBelowDb: -24 }],
    ['clean_below', -8, true, { ceilingDb: 0, cleanBelowDb: -12 }],
  ];
  for (const [handle, pointer, linked, expected] of cases) {
    assert.deepEqual(dragBounds(start, handle, pointer, linked), expected, `${handle} ${pointer} ${linked}`);
  }
});
