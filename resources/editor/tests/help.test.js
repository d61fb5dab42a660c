import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { fakePlugin } from './fake_plugin.js';
import { HELP_SECTIONS, createHelpTracker, openHelp } from '../scripts/help.js';
import { TABLES } from '../scripts/i18n.js';

const page = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

// The guide's texts in `language`: its table holds them as "key = text" lines.
const guideTexts = (language) => {
  const table = readFileSync(new URL(`../../help/texts/${language}.txt`, import.meta.url), 'utf8');
  return new Map(table.split('\n').filter((line) => line.includes(' = ') && !line.startsWith('#'))
    .map((line) => [line.slice(0, line.indexOf(' = ')), line.slice(line.indexOf(' = ') + 3)]));
};

test('every section the page links to exists in each language of the guide and has a hover text', () => {
  // The guide's pages share one template, which holds the sections; each language of the
  // editor needs its text table.
  const guide = readFileSync(new URL('../../help/page.html', import.meta.url), 'utf8');
  for (const id of HELP_SECTIONS) assert.ok(guide.includes(`id="${id}"`), `the guide has no section ${id}`);
  for (const language of Object.keys(TABLES)) {
    assert.ok(existsSync(new URL(`../../help/texts/${language}.txt`, import.meta.url)),
      `the guide has no ${language} texts`);
  }
  for (const id of HELP_SECTIONS) assert.ok(TABLES.en[`hover.${id}`], `hover.${id}`);
  for (const [, id] of page.matchAll(/data-help="([^"]+)"/g)) {
    assert.ok(HELP_SECTIONS.includes(id), `the page names an unknown section ${id}`);
  }
});

// The figures of the guide and of the hover help (a number with its unit) are the same in every
// language: the measured ones come from one bench, and no translation may drift from them.
// German, French and Spanish write decimal commas.
test('the guide and the hover help give the same figures in every language', () => {
  const unit = /([−+-]?\d+(?:[.,]\d+)?)\s*(dBTP|dBFS|dB|LUFS|kHz|Hz|%)(?![A-Za-z])/g;
  const figures = (text, language) => {
    const comma = ['de', 'fr', 'es'].includes(language);
    return [...text.replace(/<[^>]*>/g, '').matchAll(unit)]
      .map(([, number, name]) => {
        const plain = comma ? number.replace(',', '.') : number.replace(/,/g, '');
        return `${Number(plain.replace('−', '-'))} ${name}`;
      })
      .sort();
  };
  const english = guideTexts('en');
  assert.ok(figures(english.get('strict-ceiling.5'), 'en').length >= 10, 'the guide gives its figures');
  for (const language of Object.keys(TABLES)) {
    const texts = guideTexts(language);
    for (const [key, text] of english) {
      assert.deepEqual(figures(texts.get(key), language), figures(text, 'en'), `${language} guide ${key}`);
    }
    for (const [key, text] of Object.entries(TABLES.en)) {
      assert.deepEqual(figures(TABLES[language][key], language), figures(text, 'en'), `${language} ${key}`);
    }
  }
});

// A little element tree with dataset and parentElement, as the tracker walks it.
const node = (help, parent = null) => ({ dataset: help ? { help } : {}, parentElement: parent });

test('Help opens the section of the control last used, not of the Help button', async () => {
  const hovered = [];
  const tracker = createHelpTracker((id) => hovered.push(id));
  assert.equal(tracker.target(), 'overview');
  const slot = node('ceiling');
  tracker.enter(node(null, node(null, slot))); // the knob inside the Ceiling slot
  tracker.enter(node(null)); // the Help button: no section
  assert.equal(tracker.target(), 'ceiling');
  tracker.enter(node('no-such-section'));
  assert.equal(tracker.target(), 'ceiling');
  assert.deepEqual(hovered, ['ceiling', null]);

  const p = fakePlugin({ 'brimlet.open_help_document': null });
  await openHelp(p.invoke, 'ja', tracker.target());
  assert.deepEqual(p.sent, [{ type: 'brimlet.open_help_document', locale: 'ja', section: 'ceiling' }]);
});

test('the hover text is told again after a change of language', () => {
  const told = [];
  const tracker = createHelpTracker((id) => told.push(id));
  tracker.enter(node('ceiling'));
  tracker.refresh();
  tracker.enter(node(null));
  tracker.refresh();
  assert.deepEqual(told, ['ceiling', 'ceiling', null, null]);
});

test('the guide describes the editor as built: where hover help shows and where the support file goes', () => {
  const styles = readFileSync(new URL('../styles.css', import.meta.url), 'utf8');
  // The width below which the status line drops the hover help.
  const [, width] = /@media \(max-width: (\d+)px\) \{[^@]*\.hover-help \{ display: none; \}/.exec(styles);
  // The guide's template names the text that fills the hover help item.
  const template = readFileSync(new URL('../../help/page.html', import.meta.url), 'utf8');
  const [, hoverKey] = /<li id="hover-help">\{\{([^}]+)\}\}<\/li>/.exec(template);
  for (const language of Object.keys(TABLES)) {
    const texts = guideTexts(language);
    assert.ok(texts.get(hoverKey).includes(` ${width} `), `${language}: the hover help item names ${width} pixels`);
    assert.ok([...texts.values()].some((text) => text.includes('Quorvane/Brimlet Pro/Support')),
      `${language}: the support folder`);
  }
  assert.ok(![...guideTexts('en').values()].some((text) => /help buttons/i.test(text)),
    'the editor has no help buttons next to its controls');
});

// The English guide names the oversampling modes by the labels the English page shows in its
// menu, which are the plug-in's own names for them.
test('the English guide names the oversampling modes as the page\'s menu does', () => {
  const guide = readFileSync(new URL('../../help/texts/en.txt', import.meta.url), 'utf8');
  const named = [...guide.matchAll(/<strong>(\d+x \([^)<]+\))<\/strong>/g)].map(([, name]) => name);
  const menu = Object.entries(TABLES.en).filter(([key]) => key.startsWith('oversampling.mode.'))
    .map(([, label]) => label);
  assert.ok(named.length >= 5, `the guide names ${named.length} modes`);
  for (const name of named) assert.ok(menu.includes(name), `the guide's "${name}" is not in the menu: ${menu}`);
});
