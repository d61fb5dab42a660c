#include "zorv_qelt_gui/commands/cursor.h"

#include <string>

#include "json/write.h"
#include "zorv_qelt_gui/native_cursor.h"
#include "zorv_qelt_gui/webview_cursor_window.h"

namespace zorv_qelt_gui::commands {

void register_native_cursor_bridge_commands(qelt::QeltCommandHandler& handler) {
  handler.register_command(
      "apply_native_cursor",
      [](qelt::CommandContext context) -> base::Result<json::Value, json::Value> {
        auto intent = context.arg<std::string>("cursorIntent");
        // The argument reader's text reaches the page as the compact JSON of its JSON string.
        if (!intent.ok()) return base::err(json::Value(json::write(intent.error())));
        auto reason = context.arg<std::string>("reason");
        WebViewCursorWindow window(context.webview());
        native_cursor_for_intent(window, *intent, reason.ok() ? *reason : std::string());
        return json::Value(json::Object{{"applied", true}, {"ok", true}});
      });
}

}  // namespace zorv_qelt_gui::commands
