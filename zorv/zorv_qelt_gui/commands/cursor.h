// The page command "apply_native_cursor": {"cursorIntent": <CSS cursor name>, "reason": ...}
// sets the cursor of the editor's web view. GUI thread (the command handler's thread).
#pragma once

#include <memory>

#include "qelt/command_handler.h"
#include "zorv_qelt_gui/native_cursor.h"

namespace zorv_qelt_gui::commands {

// Registers "apply_native_cursor" on `handler` (replacing an earlier one), applying to the
// cursor state of the editor that owns `handler`. Answers {"applied":true,"ok":true}.
void register_native_cursor_bridge_commands(qelt::QeltCommandHandler& handler,
                                            std::shared_ptr<NativeCursorState> cursor);

}  // namespace zorv_qelt_gui::commands
