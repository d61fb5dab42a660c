import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TABLES, resolveLanguage, translator, usesDecimalComma, withDecimalComma } from '../scripts/i18n.js';
import { formatDb } from '../scripts/meter_scale.js';
import { LANGUAGES } from '../scripts/records.js';

test('every language the plug-in offers has a table with the same keys and no empty text', () => {
  assert.deepEqual(Object.keys(TABLES).sort(), LANGUAGES.filter((l) => l !== 'system').sort());
  const keys = Object.keys(TABLES.en).sort();
  for (const [language, table] of Object.entries(TABLES)) {
    assert.deepEqual(Object.keys(table).sort(), keys, language);
    for (const key of keys) {
      assert.ok(table[key].trim().length > 0, `${language} ${key}`);
      // Placeholders must survive translation, or the filled-in value goes missing.
      const fields = (text) => (text.match(/\{\w+\}/g) || []).sort();
      assert.deepEqual(fields(table[key]), fields(TABLES.en[key]), `${language} ${key}`);
    }
  }
});

test('"system" follows the system language; a chosen language wins', () => {
  const cases = [
    ['system', ['ja-JP'], 'ja'],
    ['system', ['zh-TW'], 'zh-Hans'],
    ['system', ['zh-Hans-CN'], 'zh-Hans'],
    ['system', ['pt-BR', 'de-AT'], 'de'],
    ['system', ['pt-BR'], 'en'],
    ['system', [], 'en'],
    ['fr', ['ja-JP'], 'fr'],
    ['zh-Hans', ['en-US'], 'zh-Hans'],
    ['toString', ['es-MX'], 'es'],
  ];
  for (const [setting, system, expected] of cases) {
    assert.equal(resolveLanguage(setting, system), expected, `${setting} ${system}`);
  }
});

test('texts fill their fields and fall back to the key when missing', () => {
  const t = translator('de');
  assert.equal(t('status.latency', { samples: 64, ms: '1.3' }), 'Latenz: 64 Samples (1.3 ms)');
  assert.equal(t('no.such.key'), 'no.such.key');
  assert.equal(translator('xx')('param.ceiling'), 'Ceiling');
});

test('readouts and the plug-in\'s value texts take the decimal comma where the language writes one', () => {
  // What the page shows: a level readout, the latency, the loudness reference and the plug-in's
  // own parameter texts (which keep their point for hosts).
  const shown = (language) => {
    const t = translator(language);
    const decimals = (text) => withDecimalComma(text, usesDecimalComma(t));
    return [
      decimals(formatDb(-3)),
      decimals(formatDb(-0.04)),
      t('status.latency', { samples: 86, ms: decimals((86 / 48).toFixed(2)) }).match(/\d\S* ms/)[0],
      t('loudness.reference_value', { value: decimals(formatDb(-9)) }).match(/\u2212\S+/)[0],
      decimals('-3.0 dB'),
      decimals('37.5 %'),
      decimals('+40'),
    ];
  };
  const comma = ['\u22123,0', '0,0', '1,79 ms', '\u22129,0', '-3,0 dB', '37,5 %', '+40'];
  const point = ['\u22123.0', '0.0', '1.79 ms', '\u22129.0', '-3.0 dB', '37.5 %', '+40'];
  for (const language of ['de', 'fr', 'es']) assert.deepEqual(shown(language), comma, language);
  for (const language of ['en', 'ja', 'zh-Hans']) assert.deepEqual(shown(language), point, language);
});

test('hover help names each control as its label does, in every language', () => {
  const sections = ['input-gain', 'output-gain', 'ceiling', 'clean-below', 'curve', 'soft-clip', 'inflate', 'dry-wet'];
  for (const [language, table] of Object.entries(TABLES)) {
    for (const section of sections) {
      const label = table[`param.${section.replace('-', '_')}`].replace(/\u200B/g, '');
      assert.ok(table[`hover.${section}`].includes(label), `${language} hover.${section} names "${label}"`);
    }
  }
});
