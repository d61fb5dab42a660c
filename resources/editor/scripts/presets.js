// The preset library as the page shows it: factory and user presets, the active one and whether
// it was changed since it was applied. Every operation answers with the new state, which replaces
// the page's copy, so the page never guesses what the plug-in did; only while the user's newest
// pick of a preset waits for its answer, the selector shows that pick (own_setting.js).
import { createOwnSetting } from './own_setting.js';
import {
  deviceCommand, deviceResult, readActivePreset, readCatalog, readPresetLibrary,
} from './records.js';

export function createPresetLibrary(invoke, onChange = () => {}) {
  const active = createOwnSetting({ presetId: '', name: '', dirty: false }, { onShow: () => publish() });
  const state = {
    catalog: [],
    get active() { return active.shown; },
    set active(record) { active.take(record); },
  };

  function call(type, body) {
    const [name, args] = deviceCommand(type, body);
    return invoke(name, args).then(deviceResult);
  }
  function publish() {
    onChange(state);
    return state;
  }
  // A preset change resets the meters' held maxima: what they held belongs to the sound before.
  const applied = (answer) => call('brimlet.reset_telemetry_maxima').catch(() => {})
    .then(() => readActivePreset(answer && answer.active));
  // `mine`: the pick shown until the answer, null for a step, whose preset the plug-in chooses.
  const pick = (mine, send) => active.edit(mine, () => send().then(applied)).then(() => state);
  // Asks for the active preset are folded: while one is on its way, at most one more waits.
  let refreshing = null;
  let again = false;
  const takeLibrary = (answer) => {
    Object.assign(state, readPresetLibrary(answer));
    return publish();
  };

  return {
    state,
    async load() {
      // Asked at once: the active preset is the plug-in's own record, not read from the list.
      const [catalog] = await Promise.all([call('brimlet.list_presets'),
        active.read(() => call('brimlet.get_active_preset').then(readActivePreset))]);
      state.catalog = readCatalog(catalog);
      return publish();
    },
    apply(presetId) {
      const name = state.catalog.find((p) => p.id === presetId)?.name ?? '';
      return pick({ presetId, name, dirty: false }, () => call('brimlet.apply_preset', { preset_id: presetId }));
    },
    step: (direction) => pick(null,
      () => call('brimlet.step_active_preset', { step: direction === 'previous' ? 'previous' : 'next' })),
    // The parameters were edited (by the user or the host): whether the active preset is now
    // modified is the plug-in's to say, so the page asks again.
    refreshActive() {
      if (refreshing) {
        again = true;
        return refreshing;
      }
      refreshing = active.read(() => call('brimlet.get_active_preset').then(readActivePreset)).then(() => {
        publish();
      }).finally(() => {
        refreshing = null;
        if (again) {
          again = false;
          this.refreshActive().catch(() => {});
        }
      });
      return refreshing;
    },
    save: (name) => call('brimlet.save_user_preset', { name }).then(takeLibrary),
    overwrite: (presetId) => call('brimlet.overwrite_user_preset', { preset_id: presetId }).then(takeLibrary),
    rename: (presetId, name) => call('brimlet.rename_user_preset', { preset_id: presetId, name }).then(takeLibrary),
    remove: (presetId) => call('brimlet.delete_user_preset', { preset_id: presetId }).then(takeLibrary),
    // The active preset changed elsewhere (project restore).
    setActive(active) {
      state.active = active;
      publish();
    },
    // Overwrite, rename and delete apply to the user's own presets only.
    isUserPreset(presetId) {
      return state.catalog.some((p) => p.id === presetId && p.origin === 'user');
    },
    // The catalog split for the selector, keeping the plug-in's order inside each group.
    groups() {
      return {
        factory: state.catalog.filter((p) => p.origin === 'factory'),
        user: state.catalog.filter((p) => p.origin === 'user'),
      };
    },
  };
}
