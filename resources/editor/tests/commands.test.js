import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

// Everything the plug-in offers the page: each command and event must have a sender or a reader
// among the page's scripts, or a part of the editor has silently gone missing.
const PRODUCT_COMMANDS = [
  'list_presets', 'get_active_preset', 'apply_preset', 'step_active_preset', 'save_user_preset',
  'overwrite_user_preset', 'rename_user_preset', 'delete_user_preset', 'get_phase_mode', 'set_phase_mode',
  'get_oversampling', 'set_oversampling', 'get_clip_bounds_link', 'set_clip_bounds_link', 'get_monitor',
  'set_monitor_mode', 'set_monitor_loudness_match', 'get_language_settings', 'set_language_settings',
  'get_diagnostic_settings', 'set_diagnostic_settings', 'get_preset_change_snap_adjust',
  'set_preset_change_snap_adjust_settings', 'get_frame_rate', 'set_frame_rate', 'get_hover_help',
  'set_hover_help', 'get_meter_scale', 'set_meter_scale', 'get_loudness_reference', 'set_loudness_reference',
  'get_telemetry', 'reset_telemetry_maxima', 'reset_integrated_loudness', 'open_product_page',
  'generate_support_file', 'open_help_document', 'log_gui_error', 'notice_sequence',
].map((name) => `'brimlet.${name}'`);
const EVENTS = ['editor_shown', 'editor_hidden', 'latency_changed', 'project_state_restored', 'diagnostic_settings']
  .map((name) => `'brimlet.${name}.v1'`);
const FRAMEWORK_COMMANDS = [
  'get_plugin_info', 'subscribe_device_events', 'subscribe_backend_errors', 'write_to_log', 'focus_host_window',
  'get_frontend_runtime_context', 'get_gui_session_state', 'set_gui_session_state', 'execute_device_command',
  'request_gui_resize', 'begin_gui_resize_drag', 'end_gui_resize_drag', 'apply_native_cursor',
].map((name) => `'${name}'`);

test('the page uses every product command and event and the framework\'s page commands', () => {
  const folder = new URL('../scripts/', import.meta.url);
  const source = readdirSync(folder).filter((f) => f.endsWith('.js'))
    .map((f) => readFileSync(new URL(f, folder), 'utf8')).join('\n')
    // A name is used where it is sent or matched, not where it only sits in a list.
    .replace(/export const WINDOW_ONLY_COMMANDS = new Set\(\[[^\]]*\]\);/, '');
  assert.equal(PRODUCT_COMMANDS.length, 39);
  const missing = [...PRODUCT_COMMANDS, ...EVENTS, ...FRAMEWORK_COMMANDS].filter((name) => !source.includes(name));
  assert.deepEqual(missing, []);
});
