// The process's handler of X errors, set up once GTK has started. A host destroys its window
// before the editor's view as often as after it, and another client may destroy any window or
// pixmap; requests of the toolkit's already on their way then name something that is gone, and
// GDK's own handler ends the process for each such error it did not trap. Main thread (the
// handler itself runs wherever Xlib reads an error).
#pragma once

#include "sylk_webkitgtk/src/api.h"

namespace sylk_webkitgtk {

// Puts this module's handler before the one in place (GDK's), for every connection of the
// process. Errors of a request made inside one of GDK's error traps never reach it: GDK sets its
// own handler while a trap is pushed and puts back the one it found when the last is popped.
// The handler says an error on a window or pixmap that is gone (BadWindow, BadPixmap and
// BadDrawable, and BadMatch, which X sends when a request needs a window viewable that is not,
// as when the window it sat in went, and which names no resource, so every one counts) once per
// resource at debug level and drops it; any other it logs as a warning and hands to the handler
// it found, which goes on as before (GDK's ends the process unless a trap whose errors it
// ignores covers the request). Call once, when no GDK error trap is pushed.
void install_x_error_handler(const Api& api);

}  // namespace sylk_webkitgtk
