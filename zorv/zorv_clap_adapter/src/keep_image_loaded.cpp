#include "zorv_clap_adapter/src/keep_image_loaded.h"

#include <dlfcn.h>

namespace zorv_clap_adapter {

bool keep_image_loaded() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&keep_image_loaded), &self) == 0 ||
      self.dli_fname == nullptr) {
    return false;
  }
  // Found by the name it was loaded under; marked never to be unloaded. The reference this
  // lookup adds is given back, the mark stays.
  void* handle = ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace zorv_clap_adapter
