// Help on the page: the guide's section for each part of the editor, the one-sentence hover help,
// and which section the Help button opens. Elements name their section in data-help; the guide
// carries the same ids, so "Help" lands where the user was working.
import { deviceCommand, deviceResult } from './records.js';

// The guide's sections the page links to; each has a hover text "hover.<id>" in the tables.
export const HELP_SECTIONS = [
  'overview', 'quick-start', 'controls', 'input-gain', 'ceiling', 'clean-below', 'curve', 'soft-clip',
  'inflate', 'dry-wet', 'output-gain', 'bypass', 'oversampling', 'phase-mode', 'adaa', 'strict-ceiling',
  'latency', 'monitoring', 'transfer-curve', 'meters', 'loudness', 'presets', 'settings', 'support-file',
  'mouse-and-keyboard',
];

// The section of the nearest element with data-help at or above `element`; null when none.
export function sectionOf(element) {
  for (let el = element; el && el.dataset; el = el.parentElement) {
    const id = el.dataset.help;
    if (id && HELP_SECTIONS.includes(id)) return id;
  }
  return null;
}

// Follows the pointer and the keyboard focus: `current` is the section of the control the user
// last pointed at, focused or clicked; passing over parts without a section (the Help button
// itself) keeps it. `onHover` gets the section under the pointer, or null where there is none.
export function createHelpTracker(onHover = () => {}) {
  let current = null;
  let hovered = null;
  return {
    get current() { return current; },
    // A pointer or focus arrived at an element.
    enter(element) {
      const id = sectionOf(element);
      if (id) current = id;
      if (id !== hovered) {
        hovered = id;
        onHover(id);
      }
    },
    // Tells the section under the pointer again (its text changed with the language).
    refresh() { onHover(hovered); },
    // The section the Help button opens: the control last used, else the overview.
    target() { return current ?? 'overview'; },
  };
}

// Opens the guide at a section in the page's language. The guide is written for these six; any
// other code falls back to English on the plug-in's side.
export function openHelp(invoke, language, section) {
  const [name, args] = deviceCommand('brimlet.open_help_document', { locale: language, section });
  return invoke(name, args).then(deviceResult);
}
