// The page's resize commands: "request_gui_resize" (a plain resize, or one step of a resize
// drag), "begin_gui_resize_drag" and "end_gui_resize_drag". The size goes to the editor's
// resize requester, which clamps and rounds it, asks the host and resizes the web view.
// GUI thread (the command handler's thread).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "qelt/command_handler.h"
#include "qelt/webview.h"
#include "zorv_qelt_gui/resize_drag.h"

namespace zorv_qelt_gui::commands {

// Resizes the editor of the page behind `webview` to about `size`; gives the size applied,
// or the error's display text.
using GuiResizeRequester =
    std::function<base::Result<GuiSize, std::string>(const qelt::WebViewDispatch& webview,
                                                     GuiSize size)>;

// Registers the three commands on `handler` (replacing earlier ones of the same names), with
// one drag state shared by them that reads the mouse through `mouse`.
void register_resize_commands(qelt::QeltCommandHandler& handler, GuiResizeRequester resize,
                              MousePositionSource mouse);

}  // namespace zorv_qelt_gui::commands
