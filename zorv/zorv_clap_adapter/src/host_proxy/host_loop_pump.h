// Turns the GUI thread's loop (the GLib main context GTK, WebKitGTK and the run loop use)
// from a host that offers "clap.timer-support" and "clap.posix-fd-support": a host timer
// and the loop's descriptors, registered with the host, call back into a turn of the loop
// on the host's main thread. Whatever the pump registered is removed when it stops.
// Main thread only.
#pragma once

#include <map>
#include <memory>

#include "clap_abi/ext/posix_fd_support.h"
#include "clap_abi/ext/timer_support.h"
#include "clap_abi/host.h"
#include "core_foundation/main_loop_pump.h"

namespace zorv_clap_adapter::host_proxy {

class HostLoopPump {
 public:
  // The period of the host timer that turns the loop when no descriptor wakes it.
  static constexpr uint32_t kTimerPeriodMs = 10;

  // A running pump when the host offers both extensions and accepted the timer; none
  // otherwise (the host then turns the loop itself, or nothing does).
  static std::shared_ptr<HostLoopPump> start(const clap_host_t* host);

  HostLoopPump(const clap_host_t* host, const clap_host_timer_support_t& timers,
               const clap_host_posix_fd_support_t& fds, clap_id timer_id);
  ~HostLoopPump();
  HostLoopPump(const HostLoopPump&) = delete;
  HostLoopPump& operator=(const HostLoopPump&) = delete;

  // Unregisters the timer and every descriptor; later callbacks do nothing.
  void stop();

  // The host's callbacks: each turns the loop when it concerns this pump.
  void on_timer(clap_id timer_id);
  void on_fd(int fd);

 private:
  void turn();
  // Brings the host's descriptor registrations in line with what the loop waits on.
  void sync_fds();

  struct Registration {
    clap_posix_fd_flags_t flags;
    bool accepted;  // a refused descriptor is not offered again until its flags change
  };

  const clap_host_t* host_;
  clap_host_timer_support_t timers_;
  clap_host_posix_fd_support_t fds_;
  clap_id timer_id_;
  core_foundation::MainLoopPump pump_;
  std::map<int, Registration> registered_;
  bool stopped_ = false;
  bool turning_ = false;
};

}  // namespace zorv_clap_adapter::host_proxy
