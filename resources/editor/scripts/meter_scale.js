// Meter scales: where a level sits on a bar and which ticks label it. dBFS shows levels as they
// are; the LUFS scale shows them relative to the loudness reference, so the reference reads 0.
// Also a level's readout text (`formatDb`), language-neutral with a decimal point: the readouts
// write the comma into it where i18n.js's `usesDecimalComma` says (readouts.js's `dbText`).
const DBFS_TICKS = [0, -3, -6, -9, -12, -18, -24, -36, -48, -60];
const RELATIVE_TICKS = [9, 6, 3, 0, -3, -6, -9, -12, -18, -24, -36];

export function meterScale(kind, referenceLufs) {
  const relative = kind === 'lufs' && typeof referenceLufs === 'number';
  const offset = relative ? referenceLufs : 0;
  const top = relative ? 9 : 0;
  const bottom = relative ? -36 : -60;
  return {
    // 0 at the bottom of the bar, 1 at the top; clamped.
    fraction(db) {
      const v = (db - offset - bottom) / (top - bottom);
      return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
    },
    ticks: (relative ? RELATIVE_TICKS : DBFS_TICKS).map((value) => ({
      label: value > 0 ? `+${value}` : String(value),
      fraction: (value - bottom) / (top - bottom),
    })),
  };
}

// The top of the readouts' scale, 100 000 times full scale, which no signal reaches. Above it
// lies only what the meters make of a fault: a NaN or infinite sample reaches them as the largest
// float (770.6 dB), so that it reads as an overload and never as silence. Such a level reads as
// the top; the over markers show the overload.
const READOUT_TOP_DB = 99.9;

// Readout text of a level: one decimal after a point, minus infinity at the floor, the top of the
// scale above it, a true minus sign for tabular digits.
export function formatDb(db, floor = -120) {
  if (typeof db !== 'number' || !Number.isFinite(db) || db <= floor) return '\u2212\u221e';
  const text = Math.min(db, READOUT_TOP_DB).toFixed(1);
  return text === '-0.0' ? '0.0' : text.replace('-', '\u2212');
}
