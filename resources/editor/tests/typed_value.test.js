import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanSwitchValue, cleanTypedValue, unitOf } from '../scripts/typed_value.js';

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

test('a switch takes the plug-in\'s words as typed and the page\'s words for its states', () => {
  const de = { on: 'Ein', off: 'Aus' };
  const cases = [
    ['on', de, { text: 'on', on: true }], // the plug-in's parser reads these itself
    [' OFF ', de, { text: 'OFF', on: false }],
    ['True', de, { text: 'True', on: true }],
    ['false', de, { text: 'false', on: false }],
    ['1', de, { text: '1', on: true }],
    ['0', de, { text: '0', on: false }],
    ['ein', de, { text: 'on', on: true }], // what the German field shows, in any case
    ['AUS', de, { text: 'off', on: false }],
    ['Désactivé', { on: 'Activé', off: 'Désactivé' }, { text: 'off', on: false }],
    ['オン', { on: 'オン', off: 'オフ' }, { text: 'on', on: true }],
    ['ja', de, null],
    ['yes', de, null],
    ['01', de, null],
    ['', de, null],
    ['Ein', { on: 'On', off: 'Off' }, null], // another language's word
  ];
  for (const [typed, shown, expected] of cases) {
    assert.deepEqual(cleanSwitchValue(typed, shown), expected, JSON.stringify([typed, shown]));
  }
});
