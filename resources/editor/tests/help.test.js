import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fakePlugin } from './fake_plugin.js';
import { HELP_SECTIONS, createHelpTracker, openHelp } from '../scripts/help.js';
import { TABLES } from '../scripts/i18n.js';

const page = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

test('every section the page links to exists in each language of the guide and has a hover text', () => {
  for (const language of Object.keys(TABLES)) {
    const guide = readFileSync(new URL(`../../help/${language}.html`, import.meta.url), 'utf8');
    for (const id of HELP_SECTIONS) {
      assert.ok(guide.includes(`id="${id}"`), `${language} guide has no section ${id}`);
    }
  }
  for (const id of HELP_SECTIONS) assert.ok(TABLES.en[`hover.${id}`], `hover.${id}`);
  for (const [, id] of page.matchAll(/data-help="([^"]+)"/g)) {
    assert.ok(HELP_SECTIONS.includes(id), `the page names an unknown section ${id}`);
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
  for (const language of Object.keys(TABLES)) {
    const guide = readFileSync(new URL(`../../help/${language}.html`, import.meta.url), 'utf8');
    const item = /<li id="hover-help">.*<\/li>/.exec(guide)[0];
    assert.ok(item.includes(` ${width} `), `${language}: the hover help item names ${width} pixels`);
    assert.ok(guide.includes('Quorvane/Brimlet Pro/Support'), `${language}: the support folder`);
  }
  const en = readFileSync(new URL('../../help/en.html', import.meta.url), 'utf8');
  assert.ok(!/help buttons/i.test(en), 'the editor has no help buttons next to its controls');
});
