// The preset menu: which actions apply to the active preset, and what each one asks the user and
// sends. Save writes over the active preset when it is the user's own and asks for a name
// otherwise; overwrite, rename and delete work on the user's own presets only.

import { presetName } from './plugin_texts.js';

// The plug-in takes names of 1 to this many characters (after trimming).
export const PRESET_NAME_LIMIT = 64;

// What the name dialog says of a name as it is typed: an error refuses it (the plug-in would,
// and the page never cuts a name silently); a warning lets it pass (a name that reads like a
// factory preset's is allowed, but easily confused).
export function checkPresetName(text, library, t) {
  const name = String(text).trim();
  const length = [...name].length;
  if (length > PRESET_NAME_LIMIT) {
    return { error: t('preset.name_too_long', { limit: PRESET_NAME_LIMIT, length }) };
  }
  const folded = name.toLocaleLowerCase();
  const factory = library.groups().factory.find((p) => p.name.toLocaleLowerCase() === folded
    || presetName(t, p).toLocaleLowerCase() === folded);
  return factory && name ? { warning: t('preset.name_factory', { name: presetName(t, factory) }) } : {};
}

// The actions the menu offers now, each enabled or not.
export function presetActions(library) {
  const own = library.isUserPreset(library.state.active.presetId);
  return { save: true, save_as: true, overwrite: own, rename: own, delete: own };
}

// Runs one action. `ask` is the page's dialog: ask({kind: 'name' | 'confirm', title, value})
// resolves to the text entered (or true for a confirmation), or null when the user cancels.
// Resolves to the library's new state, or null when nothing was done.
export async function runPresetAction(action, library, ask, t) {
  const { presetId, name } = library.state.active;
  const own = library.isUserPreset(presetId);
  const askName = async (title, value) => {
    const entered = await ask({
      kind: 'name', title: t(title), label: t('preset.name_prompt'), value,
      check: (text) => checkPresetName(text, library, t),
    });
    const trimmed = typeof entered === 'string' ? entered.trim() : '';
    return trimmed || null;
  };
  switch (action) {
    case 'save':
      if (own) return library.overwrite(presetId);
      // falls through: a factory preset is saved as a new user preset
    case 'save_as': {
      const chosen = await askName('preset.save_title', presetName(t, { ...library.state.active, id: presetId }));
      return chosen === null ? null : library.save(chosen);
    }
    case 'overwrite': {
      if (!own) return null;
      const sure = await ask({ kind: 'confirm', title: t('preset.overwrite'), message: t('preset.overwrite_confirm', { name }) });
      return sure ? library.overwrite(presetId) : null;
    }
    case 'rename': {
      if (!own) return null;
      const chosen = await askName('preset.rename_title', name);
      return chosen === null || chosen === name ? null : library.rename(presetId, chosen);
    }
    case 'delete': {
      if (!own) return null;
      const sure = await ask({ kind: 'confirm', title: t('preset.delete'), message: t('preset.delete_confirm', { name }) });
      return sure ? library.remove(presetId) : null;
    }
    default:
      return null;
  }
}
