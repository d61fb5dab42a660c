#include "sylk_webkitgtk/src/platform.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "sylk_webkitgtk/src/x_errors.h"
#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::platform";

bool library_loaded(const char* name) {
  void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // drops only the reference this query took
  return true;
}

base::Result<const Platform*, std::string> start(const LibraryNames& names) {
  const bool gtk_loaded_before = library_loaded(names.gtk.c_str());
  auto opened = open_api(names);
  if (!opened) return base::err(opened.error());
  const Api* api = *opened;
  // A host that runs GTK 3 itself has chosen its backend and locale already.
  const bool gtk_running = gtk_loaded_before && api->gdk_display_get_default() != nullptr;
  if (!gtk_running) {
    api->gdk_set_allowed_backends("x11");
    api->gtk_disable_setlocale();
  }
  if (!api->gtk_init_check(nullptr, nullptr)) {
    return base::err(std::string("GTK cannot open the X11 display (is DISPLAY set?)"));
  }
  GdkDisplay* display = api->gdk_display_get_default();
  if (display == nullptr ||
      !g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display),
                                  api->gdk_x11_display_get_type())) {
    return base::err(std::string("GTK runs on a display that is not X11"));
  }
  // In a host that runs GTK itself the X errors are the host's affair.
  if (!gtk_running) install_x_error_handler(*api);
  auto* platform = new Platform{api, display, api->gdk_x11_display_get_xdisplay(display)};
  return static_cast<const Platform*>(platform);  // for the life of the process
}

}  // namespace

base::Result<const Platform*, std::string> open_platform(const LibraryNames& names) {
  static std::mutex mutex;
  static std::map<LibraryNames, base::Result<const Platform*, std::string>> started;
  std::lock_guard lock(mutex);
  auto it = started.find(names);
  if (it == started.end()) {
    it = started.emplace(names, start(names)).first;
    if (!it->second) {
      ZLOG_WARN(kLogTarget, "no web view in this process: {}", it->second.error());
    }
  }
  return it->second;
}

int scale_factor(const Platform& platform) {
  const int scale =
      platform.api->gdk_window_get_scale_factor(platform.api->gdk_get_default_root_window());
  return scale > 0 ? scale : 1;
}

base::Status<std::string> start_platform(const LibraryNames& names) {
  BASE_TRY(open_platform(names));
  return base::Unit{};
}

}  // namespace sylk_webkitgtk
