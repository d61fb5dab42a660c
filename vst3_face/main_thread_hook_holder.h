// Which library's main-thread hook a wrapped instance attached, so that it detaches exactly
// what it attached: one attach when the instance is created, one detach when it goes. Used
// on the thread on which the host creates and destroys the component (its main thread); not
// shared between threads.
#pragma once

#include "vst3_wrapper_kit/library.h"

namespace vst3_face {

class MainThreadHookHolder {
 public:
  MainThreadHookHolder() = default;
  // Detaches what is still held.
  ~MainThreadHookHolder() { reset(); }
  MainThreadHookHolder(const MainThreadHookHolder&) = delete;
  MainThreadHookHolder& operator=(const MainThreadHookHolder&) = delete;

  // Holds `library` (which may be null) instead of the one held: nothing happens when it is
  // the same one; otherwise the previous library's hook is detached and the new one's
  // attached, each only where the library has a hook with that function.
  void assign(const vst3_wrapper_kit::Clap::Library* library);
  // Holds nothing any more, detaching the held library's hook where it has `detach`.
  void reset();

  const vst3_wrapper_kit::Clap::Library* library() const { return library_; }

 private:
  const vst3_wrapper_kit::Clap::Library* library_ = nullptr;
};

}  // namespace vst3_face
