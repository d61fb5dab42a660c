// A value the user typed, made into the text the plug-in reads. Users type what the readouts show
// (the U+2212 minus), the unit in whatever case, and the decimal comma of their language (which
// i18n.js's `usesDecimalComma` decides and the caller passes as `decimalComma`); the
// plug-in's parser wants an ASCII sign, a decimal point and the unit as it writes it. A switch
// takes the plug-in's own words for its states and the words its field shows in the page's
// language. A text that is no value at all is refused here, so that it never opens a gesture on
// the host.

// Minus signs a keyboard or a copied readout may give.
const MINUS_SIGNS = /[\u2212\u2012\u2013\uFE63\uFF0D]/g;
const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i;

// The unit of a display text such as "-6.0 dB" or "50 %"; '' for a bare number.
export function unitOf(displayText) {
  const match = /\d\s*([^\d\s.]+)\s*$/.exec(String(displayText));
  return match ? match[1] : '';
}

// The plug-in's text for what was typed, or null when it is not a number in the control's unit.
export function cleanTypedValue(typed, { unit = '', decimalComma = false } = {}) {
  let number = String(typed).trim().replace(MINUS_SIGNS, '-');
  if (unit && number.slice(-unit.length).toLowerCase() === unit.toLowerCase()) {
    number = number.slice(0, -unit.length).trim();
  }
  // The comma of a language that writes one (i18n.js's `usesDecimalComma`) back to the point.
  if (decimalComma) number = number.replace(',', '.');
  if (!NUMBER.test(number)) return null;
  return unit ? `${number} ${unit}` : number;
}

// The words the plug-in's parser reads for a switch's states, in ASCII letters of any case.
const SWITCH_WORDS = { on: ['on', 'true', '1'], off: ['off', 'false', '0'] };
const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

// What was typed into a switch's field: {text, on}, the text for the plug-in's parser and the
// state it names; null when it names neither. The plug-in's words go as typed; the page's words
// for the states (`shown`, as the field shows them: {on, off}) go as the plug-in's "on" and "off".
export function cleanSwitchValue(typed, shown = { on: 'On', off: 'Off' }) {
  const text = String(typed).trim();
  for (const state of ['on', 'off']) {
    if (SWITCH_WORDS[state].includes(asciiLower(text))) return { text, on: state === 'on' };
    if (text && text.toLocaleLowerCase() === String(shown[state]).trim().toLocaleLowerCase()) {
      return { text: state, on: state === 'on' };
    }
  }
  return null;
}
