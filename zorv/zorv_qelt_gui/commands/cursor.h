// The page command "apply_native_cursor": {"cursorIntent": <CSS cursor name>, "reason": ...}
// sets the cursor of the editor's web view. GUI thread (the command handler's thread).
#pragma once

#include "qelt/command_handler.h"

namespace zorv_qelt_gui::commands {

// Registers "apply_native_cursor" on `handler` (replacing an earlier one). Each call applies
// to the window of the web view whose page sent it, so the command holds no state and may be
// registered before any web view exists. Answers {"applied":true,"ok":true}.
void register_native_cursor_bridge_commands(qelt::QeltCommandHandler& handler);

}  // namespace zorv_qelt_gui::commands
