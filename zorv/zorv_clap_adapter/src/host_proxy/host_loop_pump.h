// Turns the GUI thread's loop (the run loop's common modes: a GLib main context of our own,
// which no host turns) from the host's callbacks, so that the plug-in never turns the host's
// loop and hosts running GLib, Qt or no loop at all behave alike. A host that offers
// "clap.timer-support" turns it from a timer of ours, and from the loop's descriptors where
// it also offers "clap.posix-fd-support"; any other host turns it from on_main_thread, which
// a watcher thread asks for with request_callback whenever the loop has something to do.
// Each turn runs a bounded amount and gives the thread back. Whatever the pump registered
// is removed when it stops. Main thread only, except that the watcher calls request_callback.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "clap_abi/ext/posix_fd_support.h"
#include "clap_abi/ext/timer_support.h"
#include "clap_abi/host.h"
#include "core_foundation/main_loop_pump.h"
#include "core_foundation/main_loop_watcher.h"

namespace zorv_clap_adapter::host_proxy {

class HostLoopPump {
 public:
  // The period of the host timer that turns the loop when no descriptor wakes it.
  static constexpr uint32_t kTimerPeriodMs = 10;

  // A running pump; none only for a host record without request_callback.
  static std::shared_ptr<HostLoopPump> start(const clap_host_t* host);

  // Over the host's timer `timer_id`, and its descriptor support when `fds` is given.
  HostLoopPump(const clap_host_t* host, const clap_host_timer_support_t& timers,
               clap_id timer_id, std::optional<clap_host_posix_fd_support_t> fds);
  // Over request_callback and a watcher thread.
  explicit HostLoopPump(const clap_host_t* host);
  ~HostLoopPump();
  HostLoopPump(const HostLoopPump&) = delete;
  HostLoopPump& operator=(const HostLoopPump&) = delete;

  // Unregisters the timer and every descriptor and stops the watcher, which asks for no
  // callback once this returns; a request_callback under way is waited for only briefly (the
  // host may be waiting in it for this very thread). Later callbacks do nothing.
  void stop();

  // The host's callbacks: each turns the loop when it concerns this pump.
  void on_timer(clap_id timer_id);
  void on_fd(int fd);
  void on_main_thread();

 private:
  void turn();
  // Brings the host's descriptor registrations in line with what the loop waits on.
  void sync_fds();

  struct Registration {
    clap_posix_fd_flags_t flags;
    bool accepted;  // a refused descriptor is not offered again until its flags change
  };

  const clap_host_t* host_;
  std::optional<clap_host_timer_support_t> timers_;
  clap_id timer_id_ = CLAP_INVALID_ID;
  std::optional<clap_host_posix_fd_support_t> fds_;
  core_foundation::MainLoopPump pump_;
  std::unique_ptr<core_foundation::MainLoopWatcher> watcher_;
  std::map<int, Registration> registered_;
  bool stopped_ = false;
  bool turning_ = false;
};

}  // namespace zorv_clap_adapter::host_proxy
