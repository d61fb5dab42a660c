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
// BadDrawable; and BadMatch while a view hides or closes, which X sends when a request needs a
// window viewable that no longer is) once per resource at debug level and drops it. A BadMatch
// at any other time is a request of ours refused on windows and pixmaps that are there: it is
// logged as a warning and dropped. Any other error it logs as a warning and hands to the
// handler it found, which goes on as before (GDK's ends the process unless a trap whose errors
// it ignores covers the request). The handler sends no request. Call once, when no GDK error
// trap is pushed.
void install_x_error_handler(const Api& api);

// While one lives, a view of the process is hiding or closing its windows (or its pop-ups),
// which takes them out of view under the toolkit's requests on their way. Main thread.
class HidingOrClosing {
 public:
  HidingOrClosing();
  ~HidingOrClosing();
  HidingOrClosing(const HidingOrClosing&) = delete;
  HidingOrClosing& operator=(const HidingOrClosing&) = delete;
};

}  // namespace sylk_webkitgtk
