#include "vst3_face/main_thread_hook_holder.h"

namespace vst3_face {

void MainThreadHookHolder::assign(const vst3_wrapper_kit::Clap::Library* library) {
  if (library == library_) return;
  reset();
  if (library != nullptr) {
    const zorv_plugin_main_thread_hook_t* hook = library->main_thread_hook();
    if (hook != nullptr && hook->attach != nullptr) hook->attach(hook);
  }
  library_ = library;
}

void MainThreadHookHolder::reset() {
  // Emptied before the call, so a detach that re-enters finds nothing left to detach.
  const vst3_wrapper_kit::Clap::Library* previous = library_;
  library_ = nullptr;
  if (previous == nullptr) return;
  const zorv_plugin_main_thread_hook_t* hook = previous->main_thread_hook();
  if (hook != nullptr && hook->detach != nullptr) hook->detach(hook);
}

}  // namespace vst3_face
