// The plug-in ids of the editor test bundle; shared by the bundle and the tests that load it.
#pragma once

namespace zorv_core_device::testing {

// The effect device with the framework's device editor over a test page that subscribes, logs
// what it receives (target "zorv_core_device::tests::gui_page") and edits parameter 0.
inline constexpr const char* kEditorPageId = "com.quorvane.test.core-device.editor-page";
// The effect device with the built-in inspector.
inline constexpr const char* kInspectorId = "com.quorvane.test.core-device.inspector";

}  // namespace zorv_core_device::testing
