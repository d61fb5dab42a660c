// The characters a WOFF2 font file holds: its character map, read from the file itself.
import { readFileSync } from 'node:fs';
import { brotliDecompressSync } from 'node:zlib';

const CMAP_TAG_INDEX = 0;
const GLYF_TAG_INDEX = 10;
const LOCA_TAG_INDEX = 11;
const ARBITRARY_TAG = 63;

function readBase128(bytes, at) {
  let value = 0;
  for (let i = 0; i < 5; i += 1) {
    const byte = bytes[at.offset];
    at.offset += 1;
    value = value * 128 + (byte & 0x7f);
    if ((byte & 0x80) === 0) return value;
  }
  throw new Error('a WOFF2 number longer than five bytes');
}

// The cmap table's bytes: the tables lie one after another in the decompressed stream, in the
// directory's order, each as long as its transformed form where it has one.
function cmapTable(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0) !== 0x774f4632) throw new Error('not a WOFF2 file');
  const tables = view.getUint16(12);
  const compressedSize = view.getUint32(20);
  const at = { offset: 48 };
  const entries = [];
  for (let i = 0; i < tables; i += 1) {
    const flags = bytes[at.offset];
    at.offset += 1;
    const tagIndex = flags & 0x3f;
    if (tagIndex === ARBITRARY_TAG) at.offset += 4;
    const version = flags >> 6;
    const length = readBase128(bytes, at);
    // glyf and loca are transformed unless their version is 3; any other table unless it is 0.
    const glyphTable = tagIndex === GLYF_TAG_INDEX || tagIndex === LOCA_TAG_INDEX;
    const transformed = glyphTable ? version !== 3 : version !== 0;
    entries.push({ tagIndex, length: transformed ? readBase128(bytes, at) : length });
  }
  const stream = brotliDecompressSync(bytes.subarray(at.offset, at.offset + compressedSize));
  let offset = 0;
  for (const entry of entries) {
    if (entry.tagIndex === CMAP_TAG_INDEX) return stream.subarray(offset, offset + entry.length);
    offset += entry.length;
  }
  throw new Error('no cmap table');
}

// Code points with a glyph, from the Unicode subtables (format 4 and format 12).
export function fontCharacters(path) {
  const cmap = cmapTable(readFileSync(path));
  const view = new DataView(cmap.buffer, cmap.byteOffset, cmap.byteLength);
  const held = new Set();
  for (let i = 0; i < view.getUint16(2); i += 1) {
    const platform = view.getUint16(4 + i * 8);
    const encoding = view.getUint16(6 + i * 8);
    if (!(platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10)))) continue;
    const table = view.getUint32(8 + i * 8);
    const format = view.getUint16(table);
    if (format === 4) {
      const segments = view.getUint16(table + 6) / 2;
      const ends = table + 14;
      const starts = ends + segments * 2 + 2;
      const deltas = starts + segments * 2;
      const rangeOffsets = deltas + segments * 2;
      for (let s = 0; s < segments; s += 1) {
        const start = view.getUint16(starts + s * 2);
        const end = view.getUint16(ends + s * 2);
        const delta = view.getUint16(deltas + s * 2);
        const rangeOffset = view.getUint16(rangeOffsets + s * 2);
        for (let c = start; c <= end && c !== 0xffff; c += 1) {
          const looked = rangeOffset === 0 ? c : view.getUint16(rangeOffsets + s * 2 + rangeOffset + (c - start) * 2);
          if ((rangeOffset === 0 || looked !== 0) && ((looked + delta) & 0xffff) !== 0) held.add(c);
        }
      }
    } else if (format === 12) {
      for (let g = 0; g < view.getUint32(table + 12); g += 1) {
        const group = table + 16 + g * 12;
        for (let c = view.getUint32(group); c <= view.getUint32(group + 4); c += 1) held.add(c);
      }
    }
  }
  return held;
}
