import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { TABLES } from '../scripts/i18n.js';
import { fontCharacters } from './font_cmap.js';

const editor = new URL('../', import.meta.url);
const fontPackages = new URL('../../node_modules/@fontsource/', import.meta.url);

// The packed fonts by the name the page asks for (fonts/<file name>), from the list the archive
// is packed from.
const packed = new Map(readFileSync(new URL('fonts.txt', editor), 'utf8').split('\n')
  .map((line) => line.trim()).filter((line) => line && !line.startsWith('#'))
  .map((path) => [`fonts/${path.split('/').pop()}`, new URL(path, fontPackages)]));

function parseRange(text) {
  return text.split(',').map((part) => {
    const [first, last = first] = part.trim().replace(/^U\+/i, '').split('-');
    return [parseInt(first, 16), parseInt(last, 16)];
  });
}

// The stylesheet's faces: family, file and, where the face names one, its character range.
const faces = [...readFileSync(new URL('styles.css', editor), 'utf8').matchAll(/@font-face\s*\{([^}]*)\}/g)]
  .map(([, body]) => ({
    family: body.match(/font-family:\s*"([^"]+)"/)[1],
    file: body.match(/url\("([^"]+)"\)/)[1],
    range: body.match(/unicode-range:([^;]+);/) ? parseRange(body.match(/unicode-range:([^;]+);/)[1]) : null,
  }));
const inRange = (range, c) => range.some(([first, last]) => c >= first && c <= last);

test('a face that names its characters names every character its file holds', () => {
  const named = faces.filter((face) => face.range);
  assert.deepEqual(named.map((face) => face.family).sort(), ['Noto Sans JP', 'Noto Sans SC']);
  for (const face of named) {
    // A character left out would be drawn from the next face on the list instead.
    const missing = [...fontCharacters(packed.get(face.file))].filter((c) => !inRange(face.range, c));
    assert.deepEqual(missing.map((c) => c.toString(16)), [], face.family);
  }
});

test('a page in a Latin language fetches no face of a CJK script', () => {
  // Every character such a page shows that Inter lacks sends the browser down the font list; a
  // face whose range holds it is fetched (over 1 MB) only to find it missing.
  const markup = readFileSync(new URL('index.html', editor), 'utf8')
    .replace(/&#x([0-9a-f]+);/gi, (_, hex) => String.fromCodePoint(parseInt(hex, 16)));
  const texts = ['en', 'de', 'fr', 'es'].flatMap((language) => Object.values(TABLES[language]));
  const shown = new Set([...markup, ...texts.join('')].map((ch) => ch.codePointAt(0)));
  const inter = fontCharacters(packed.get('fonts/inter-latin-400-normal.woff2'));
  const lacking = [...shown].filter((c) => !inter.has(c));
  for (const face of faces.filter((f) => f.range)) {
    assert.deepEqual(lacking.filter((c) => inRange(face.range, c)).map((c) => c.toString(16)), [], face.family);
  }
});
