#include "sylk_webkitgtk/src/api.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace sylk_webkitgtk {
namespace {

std::string dl_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

// Opens `name` for good. RTLD_LOCAL keeps GTK's symbols out of the host's namespace.
base::Result<void*, std::string> open_library(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return base::err(dl_error());
  return handle;
}

base::Result<const Api*, std::string> resolve(const LibraryNames& names) {
  void* gtk = nullptr;
  void* webkit = nullptr;
  if (auto opened = open_library(names.gtk)) {
    gtk = *opened;
  } else {
    return base::err(opened.error());
  }
  if (auto opened = open_library(names.webkit)) {
    webkit = *opened;
  } else {
    return base::err(opened.error());
  }
  auto api = std::make_unique<Api>();
  // A lookup through a handle searches the library and everything it depends on: GDK, Xlib,
  // Pango, fontconfig and FreeType come with GTK, JavaScriptCore and libsoup with WebKitGTK.
  auto find = [&](const char* symbol) -> void* {
    if (void* address = dlsym(gtk, symbol)) return address;
    return dlsym(webkit, symbol);
  };
  std::string missing;
#define SYLK_WEBKITGTK_RESOLVE(name)                                                 \
  api->name = reinterpret_cast<decltype(api->name)>(find(#name));                   \
  if (api->name == nullptr && missing.empty()) missing = #name;
  SYLK_WEBKITGTK_FUNCTIONS(SYLK_WEBKITGTK_RESOLVE)
#undef SYLK_WEBKITGTK_RESOLVE
  if (!missing.empty()) {
    return base::err(names.gtk + " and " + names.webkit + " lack " + missing +
                     " (GTK 3.24 and WebKitGTK 2.42 or later are needed)");
  }
  return api.release();  // kept for the life of the process, as the libraries are
}

}  // namespace

base::Result<const Api*, std::string> open_api(const LibraryNames& names) {
  static std::mutex mutex;
  static std::map<LibraryNames, base::Result<const Api*, std::string>> opened;
  std::lock_guard lock(mutex);
  auto it = opened.find(names);
  if (it == opened.end()) it = opened.emplace(names, resolve(names)).first;
  return it->second;
}

}  // namespace sylk_webkitgtk
