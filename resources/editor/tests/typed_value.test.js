import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanTypedValue, unitOf } from '../scripts/typed_value.js';

test('what users type becomes the text the plug-in reads', () => {
  const dB = { unit: 'dB' };
  const comma = { unit: 'dB', decimalComma: true };
  const cases = [
    ['\u22124.5', dB, '-4.5 dB'], // the minus the readouts show
    ['\u22124.5 dB', dB, '-4.5 dB'],
    ['-6 DB', dB, '-6 dB'],
    ['  +3db ', dB, '+3 dB'],
    ['-6,5', comma, '-6.5 dB'], // a decimal comma where the language writes one
    ['-6,5 dB', comma, '-6.5 dB'],
    ['-6,5', dB, null], // ... and not where it does not
    ['1,000,5', comma, null],
    ['.5', dB, '.5 dB'],
    ['-6 %', dB, null], // another unit
    ['loud', dB, null],
    ['', dB, null],
    ['\u2212', dB, null],
    ['50', { unit: '%' }, '50 %'],
    ['+20', { unit: '' }, '+20'],
    ['\u221220', { unit: '' }, '-20'],
  ];
  for (const [typed, options, expected] of cases) {
    assert.equal(cleanTypedValue(typed, options), expected, JSON.stringify([typed, options]));
  }
});

test('the unit comes from the plug-in\'s display text', () => {
  assert.deepEqual(['-6.0 dB', '50 %', '+20', '0', '100.5 %'].map(unitOf), ['dB', '%', '', '', '%']);
});
