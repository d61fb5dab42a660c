// The page's texts. Every visible text is looked up here by key; the tables live one file per
// language so that translators touch only their own file.
import en from './lang/en.js';
import ja from './lang/ja.js';
import de from './lang/de.js';
import fr from './lang/fr.js';
import es from './lang/es.js';
import zhHans from './lang/zh-Hans.js';

export const TABLES = { en, ja, de, fr, es, 'zh-Hans': zhHans };

// Each language by its own name, the same in every table so that a user lost in a foreign
// language still finds their own.
export const LANGUAGE_NAMES = {
  en: 'English', ja: '日本語', de: 'Deutsch', fr: 'Français', es: 'Español', 'zh-Hans': '简体中文',
};

// Picks the table for the language setting; "system" (or anything unknown) follows the system's
// language tags in order of preference and falls back to English. Chinese in any script maps to
// the one Chinese table the page has.
export function resolveLanguage(setting, systemLanguages = []) {
  if (setting !== 'system' && Object.hasOwn(TABLES, setting)) {
    return setting;
  }
  for (const tag of systemLanguages) {
    const primary = String(tag).toLowerCase().split(/[-_]/)[0];
    if (primary === 'zh') {
      return 'zh-Hans';
    }
    if (Object.hasOwn(TABLES, primary)) {
      return primary;
    }
  }
  return 'en';
}

// Returns t(key, values): the text with its {name} fields filled in. A key missing from the table
// falls back to English and then to the key itself, so a gap shows up without breaking the page.
export function translator(language) {
  const table = TABLES[language] || en;
  return (key, values) => {
    const text = Object.hasOwn(table, key) ? table[key] : (Object.hasOwn(en, key) ? en[key] : key);
    return values
      ? text.replace(/\{(\w+)\}/g, (field, name) => (name in values ? String(values[name]) : field))
      : text;
  };
}

// Fills every element marked with data-i18n (text), data-i18n-label (aria-label) and
// data-i18n-title (title) below `root`.
export function applyTexts(root, t) {
  for (const el of root.querySelectorAll('[data-i18n]')) {
    el.textContent = t(el.dataset.i18n);
  }
  for (const el of root.querySelectorAll('[data-i18n-label]')) {
    el.setAttribute('aria-label', t(el.dataset.i18nLabel));
  }
  for (const el of root.querySelectorAll('[data-i18n-title]')) {
    el.setAttribute('title', t(el.dataset.i18nTitle));
  }
}

// Whether the language writes numbers with a decimal comma (German, French and Spanish, by each
// table's `number.decimal_separator`): the page's one rule for it. Its users, which name it where
// they apply or undo the comma: the readouts (readouts.js's `dbText`, `latencyText` and
// `referenceText`) and the value fields (main.js's `typing.shown`, which controls.js shows the
// plug-in's value texts with) write it through `withDecimalComma`; the parsing of a typed value
// (typed_value.js's `cleanTypedValue`, whose `decimalComma` main.js's `typing.decimalComma`
// gives) turns it back into the plug-in's point. The plug-in's own texts keep the point where
// hosts show them.
export function usesDecimalComma(t) {
  return t('number.decimal_separator') === ',';
}

// A number text (a readout such as "−3.0" or "1.79 ms", or the plug-in's "-3.0 dB") with its
// decimal point written as a comma when `comma` (what `usesDecimalComma` said for the language).
export function withDecimalComma(text, comma) {
  return comma ? text.replace(/(\d)\.(?=\d)/g, '$1,') : text;
}
