// The texts of the page's readouts and the cache every changing text of the page is written
// through. The readouts: the telemetry's (the meters' held peaks, the gain reduction, loudness,
// the loudness match's gain), the latency and the loudness reference. Levels come from
// meter_scale.js's `formatDb` with a point; the decimal comma goes in here, where i18n.js's
// `usesDecimalComma` says (`dbText`, `latencyText`). Drawing the meters is meters.js's; when a
// readout is written is main.js's.
import { formatDb } from './meter_scale.js';
import { withDecimalComma } from './i18n.js';

// Writes a text only when it changed, so that a refreshed readout that shows the same causes no
// layout work. `clear()` forgets what was written, so that a new language writes every text.
export function createTextCache() {
  const shown = new Map();
  return {
    set(el, text) {
      if (shown.get(el) === text) return;
      shown.set(el, text);
      el.textContent = text;
    },
    clear() {
      shown.clear();
    },
  };
}

// A level's readout text: one decimal, with the comma where i18n.js's `usesDecimalComma` says the
// language writes one (`comma`).
export function dbText(db, comma) {
  return withDecimalComma(formatDb(db), comma);
}

// The latency readout (status line and oversampling panel) from oversampling.js's `latencyOf`:
// samples and milliseconds, the milliseconds with the comma `comma` says; '' while unknown.
export function latencyText(t, latency, comma) {
  if (!latency) return '';
  return t('status.latency', { samples: latency.samples, ms: withDecimalComma(latency.ms.toFixed(2), comma) });
}

// The settings' line on the loudness reference (`reference` in LUFS, or null for none).
export function referenceText(t, reference, comma) {
  return reference === null
    ? t('loudness.no_reference')
    : t('loudness.reference_value', { value: dbText(reference, comma) });
}

// A loudness reading with the page's dB text (`levelText`), or a dash while there is none.
function loudnessText(value, levelText) {
  return value.state === 'lufs' ? levelText(value.lufs) : '\u2013';
}

// The readouts a telemetry frame fills: `input(frame)` the input's (drawn with the clip trace),
// `right(frame)` the right column's. `byId` finds an element, `setText` writes through the text
// cache, `levelText(db)` is the page's dB text and `matchShown()` whether the loudness match is on.
export function createTelemetryReadouts(byId, setText, levelText, matchShown) {
  const rightReadouts = [
    // In dBTP, the unit engineers read in every language: a translated label does not fit the
    // meter's width in every language.
    (f) => setText(byId('readout-output-tp'), `${levelText(f.output.maxTruePeakDb)} dBTP`),
    (f) => setText(byId('readout-clip-output'), levelText(f.clipOutput.maxPeakDb)),
    // Shown as the gain the clipper took away.
    (f) => setText(byId('readout-gr'), levelText(-Math.abs(f.gainReduction.maxDb))),
    (f) => setText(byId('lufs-in-m'), loudnessText(f.loudness.input.momentary, levelText)),
    (f) => setText(byId('lufs-out-m'), loudnessText(f.loudness.output.momentary, levelText)),
    (f) => setText(byId('lufs-in-s'), loudnessText(f.loudness.input.shortTerm, levelText)),
    (f) => setText(byId('lufs-out-s'), loudnessText(f.loudness.output.shortTerm, levelText)),
    (f) => setText(byId('lufs-in-i'), loudnessText(f.loudness.input.integrated, levelText)),
    (f) => setText(byId('lufs-out-i'), loudnessText(f.loudness.output.integrated, levelText)),
    (f) => setText(byId('loudness-match-gain'), matchShown() && f.loudnessMatchDb !== null
      ? `${levelText(f.loudnessMatchDb)} dB` : ''),
  ];
  return {
    input: (f) => setText(byId('readout-input-tp'), levelText(f.input.maxPeakDb)),
    right(f) {
      for (const readout of rightReadouts) readout(f);
    },
  };
}
