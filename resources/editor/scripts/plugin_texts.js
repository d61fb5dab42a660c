// The plug-in's own texts that the page shows in its language: the names of factory presets, the
// oversampling modes and the phase and strict-ceiling choices. The plug-in keeps its English
// texts (hosts show them, and preset names are stored in projects), so the page translates by the
// stable preset id or choice value, and shows the plug-in's text where its tables have none.

function translated(t, key, fallback) {
  const text = t(key);
  return text === key ? fallback : text;
}

// A preset's name as the list shows it; the user's own names are shown as they are.
export function presetName(t, preset) {
  return preset.origin === 'user' ? preset.name : translated(t, `preset.name.${preset.id}`, preset.name);
}

// Choices {value, label} with each label in the page's language, by `${prefix}.${value}`.
export function localChoices(t, prefix, options) {
  return options.map((o) => ({ ...o, label: translated(t, `${prefix}.${o.value}`, o.label) }));
}
