// A loadable object that holds the backend as a plug-in bundle does, for the check of what it
// needs from the system.
#include "sylk_webkitgtk/webkitgtk_backend.h"

extern "C" __attribute__((visibility("default"))) bool sylk_webkitgtk_needs_probe() {
  return sylk_webkitgtk::make_backend() != nullptr;
}
