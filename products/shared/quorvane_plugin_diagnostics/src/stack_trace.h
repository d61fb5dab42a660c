// The reporting thread's stack as the service's thread record, and the OS, runtime and
// device contexts sent with every event. Any thread.
#pragma once

#include "json/value.h"
#include "quorvane_plugin_diagnostics/src/own_image.h"

namespace quorvane_plugin_diagnostics {

// {"id", "current": true, "crashed": false, "stacktrace": {"frames": [...]}}: return
// addresses oldest first, leaving out this function and its `skip` innermost callers, each
// with the image it lies in ("package", "image_addr") and "in_app" when that image is `own`
// (which may be null).
json::Value current_thread_record(int skip, const OwnImage* own);

// {"os": ..., "runtime": ..., "device": ...}, read from the running system.
json::Object system_contexts();

}  // namespace quorvane_plugin_diagnostics
