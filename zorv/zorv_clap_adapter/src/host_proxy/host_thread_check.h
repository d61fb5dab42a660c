// Makes the host's "clap.thread-check" answer the process's main-thread rule
// (base::is_main_thread) while an instance of that host lives. With several instances the
// newest one's host answers; when it goes, the next newest takes over, and without any the
// rule falls back to the process's initial thread. Made and released on the main thread.
#pragma once

#include <memory>

#include "clap_abi/ext/thread_check.h"
#include "clap_abi/host.h"

namespace zorv_clap_adapter::host_proxy {

class HostThreadCheck {
 public:
  // A registration when the host offers the extension; none otherwise.
  static std::unique_ptr<HostThreadCheck> attach(const clap_host_t* host);

  HostThreadCheck(const clap_host_t* host, bool (*is_main_thread)(const clap_host_t*));
  // Unregisters; returns once no thread still asks this host.
  ~HostThreadCheck();
  HostThreadCheck(const HostThreadCheck&) = delete;
  HostThreadCheck& operator=(const HostThreadCheck&) = delete;

 private:
  static bool query(const void* self);

  const clap_host_t* host_;
  bool (*is_main_thread_)(const clap_host_t*);
};

}  // namespace zorv_clap_adapter::host_proxy
