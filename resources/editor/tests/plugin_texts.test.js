import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TABLES, translator } from '../scripts/i18n.js';
import { localChoices, presetName } from '../scripts/plugin_texts.js';
import { readSupportFile } from '../scripts/records.js';

// The plug-in's oversampling mode values and its default preset's id, as it sends them.
const MODES = [
  { value: 'off', label: '1x (Off)' }, { value: 'balanced', label: '4x (Eco)' },
  { value: 'quality', label: '16x (Default)' }, { value: 'ultra', label: '32x (High CPU)' },
  { value: 'maximum', label: '64x (Very High CPU)' },
];
const DEFAULT_PRESET = { id: 'initial-state', name: 'Default Preset', origin: 'factory' };

test('the plug-in\'s preset and mode names are shown in the page\'s language, by id and value', () => {
  const de = translator('de');
  assert.equal(presetName(de, DEFAULT_PRESET), 'Standard');
  assert.deepEqual(localChoices(de, 'oversampling.mode', MODES).map((o) => o.label),
    ['1x (Aus)', '4x (Eco)', '16x (Standard)', '32x (hohe Last)', '64x (max. Last)']);
  assert.deepEqual(localChoices(de, 'oversampling.mode', MODES).map((o) => o.value), MODES.map((o) => o.value));
  // What the tables do not know keeps the plug-in's text; the user's own names are never changed.
  assert.equal(presetName(de, { id: 'mastering-gentle', name: 'Mastering Gentle', origin: 'factory' }), 'Mastering Gentle');
  assert.equal(presetName(de, { id: 'initial-state', name: 'Mine', origin: 'user' }), 'Mine');
  assert.deepEqual(localChoices(de, 'oversampling.mode', [{ value: 'new', label: '128x' }]),
    [{ value: 'new', label: '128x' }]);
  for (const [language, table] of Object.entries(TABLES)) {
    if (language === 'en') continue;
    const t = translator(language);
    assert.notEqual(presetName(t, DEFAULT_PRESET), DEFAULT_PRESET.name, language);
    const labels = localChoices(t, 'oversampling.mode', MODES).map((o) => o.label);
    assert.ok(labels.some((label, i) => label !== MODES[i].label), language);
    assert.ok(table['preset.name.initial-state'], language);
  }
});

test('the support-file notice names the folder the plug-in wrote the file to, in every language', () => {
  // The plug-in answers with the archive's path; a cache folder set elsewhere is named as it is.
  const written = readSupportFile({ path: '/srv/cache x/Quorvane/Brimlet Pro/Support/Brimlet Pro Support.zip' });
  assert.deepEqual(written, { folder: '/srv/cache x/Quorvane/Brimlet Pro/Support', file: 'Brimlet Pro Support.zip' });
  for (const language of Object.keys(TABLES)) {
    const text = translator(language)('support.created', written);
    assert.ok(text.includes('/srv/cache x/Quorvane/Brimlet Pro/Support'), language);
    assert.ok(text.includes('Brimlet Pro Support.zip'), language);
    assert.ok(!/[{}]|Downloads|Téléchargements|Descargas|ダウンロード|下载/.test(text), `${language}: ${text}`);
  }
  // An answer without a path still names the folder, as it lies in every user's cache folder.
  assert.deepEqual(readSupportFile(null), { folder: 'Quorvane/Brimlet Pro/Support', file: 'Brimlet Pro Support.zip' });
  assert.ok(!/settings/i.test(TABLES.en['hover.support-file']), 'the file holds no settings');
});
