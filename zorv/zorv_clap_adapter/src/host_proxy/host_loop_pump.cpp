/*
 * Chooses how the host will drive the plug-in's loop and then funnels the host's callbacks into
 * one guarded turn. A granted timer comes first, with descriptor support if it is complete;
 * otherwise a watcher thread asks for callbacks. After each completed turn the watcher or the
 * host's descriptor registrations are brought up to date, because running the loop can change what
 * it waits for. Once stopped, the pump stays stopped.
 */
#include "zorv_clap_adapter/src/host_proxy/host_loop_pump.h"

#include <string_view>
#include <utility>

#include "zorv_log/log.h"

namespace zorv_clap_adapter::host_proxy {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::host_proxy::loop_pump";

// Tests each bit separately because a descriptor may wait for several conditions; bits not named
// here are dropped.
clap_posix_fd_flags_t clap_flags(uint32_t events) {
  clap_posix_fd_flags_t flags = 0;
  if ((events & core_foundation::kFdRead) != 0) flags |= CLAP_POSIX_FD_READ;
  if ((events & core_foundation::kFdWrite) != 0) flags |= CLAP_POSIX_FD_WRITE;
  if ((events & core_foundation::kFdError) != 0) flags |= CLAP_POSIX_FD_ERROR;
  return flags;
}

template <class Ext>
const Ext* host_extension(const clap_host_t* host, const char* id) {
  if (host == nullptr || host->get_extension == nullptr) return nullptr;
  return static_cast<const Ext*>(host->get_extension(host, id));
}

}  // namespace

std::shared_ptr<HostLoopPump> HostLoopPump::start(const clap_host_t* host) {
  const auto* timers =
      host_extension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);
  const auto* fds = host_extension<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT);
  std::optional<clap_host_posix_fd_support_t> fd_support;
  // All three functions or none: sync_fds calls them without checking again.
  if (fds != nullptr && fds->register_fd != nullptr && fds->modify_fd != nullptr &&
      fds->unregister_fd != nullptr) {
    fd_support = *fds;
  }
  if (timers != nullptr && timers->register_timer != nullptr &&
      timers->unregister_timer != nullptr) {
    clap_id timer_id = CLAP_INVALID_ID;
    // Success needs both a true result and a real id; otherwise the code falls through to
    // request_callback, and descriptor support goes unused.
    if (timers->register_timer(host, kTimerPeriodMs, &timer_id) && timer_id != CLAP_INVALID_ID) {
      return std::make_shared<HostLoopPump>(host, *timers, timer_id, fd_support);
    }
    ZLOG_WARN(kTarget, "host_loop_pump: host refused the pump timer");
  }
  if (host == nullptr || host->request_callback == nullptr) {
    ZLOG_WARN(kTarget, "host_loop_pump: host offers no way to call back; not pumping");
    return nullptr;
  }
  return std::make_shared<HostLoopPump>(host);
}

HostLoopPump::HostLoopPump(const clap_host_t* host, const clap_host_timer_support_t& timers,
                           clap_id timer_id, std::optional<clap_host_posix_fd_support_t> fds)
    : host_(host), timers_(timers), timer_id_(timer_id), fds_(fds) {}

HostLoopPump::HostLoopPump(const clap_host_t* host) : host_(host) {
  // request_callback may be called from any thread (the host's promise), and may take any
  // time: the watcher's thread keeps what it uses alive until the host answers.
  watcher_ = std::make_unique<core_foundation::MainLoopWatcher>(
      [host] { host->request_callback(host); });
  // The first turn tells the watcher what to wait for.
  turn();
}

HostLoopPump::~HostLoopPump() { stop(); }

void HostLoopPump::stop() {
  // The flag is set before anything is torn down, so a second stop, such as the destructor's,
  // returns at once.
  if (std::exchange(stopped_, true)) return;
  watcher_.reset();
  if (timers_) timers_->unregister_timer(host_, timer_id_);
  for (const auto& [fd, registration] : registered_) {
    if (registration.accepted) fds_->unregister_fd(host_, fd);
  }
  registered_.clear();
}

void HostLoopPump::on_timer(clap_id timer_id) {
  // The plug-in may own other timers, so only this pump's id counts.
  if (timers_ && timer_id == timer_id_) turn();
}

void HostLoopPump::on_fd(int fd) {
  if (registered_.count(fd) != 0) turn();
}

void HostLoopPump::on_main_thread() {
  // A watcher exists only in request_callback mode; with a host timer this callback is ignored.
  if (watcher_ != nullptr) turn();
}

void HostLoopPump::turn() {
  // A host that runs a nested loop inside one of the loop's callbacks may call back in.
  if (stopped_ || turning_) return;
  turning_ = true;
  // Members are read again after this call, so whoever calls in must keep the pump alive even if a
  // loop callback drops the instance's own reference.
  pump_.turn();
  turning_ = false;
  // A callback of the loop may have destroyed the instance, which stopped the pump.
  if (stopped_) return;
  if (watcher_ != nullptr) watcher_->watch(pump_);
  if (fds_) sync_fds();
}

// Drops stale entries first, then adds or updates. With 5 and 7 registered and 7 and 9 watched, 5
// is removed, 9 is offered to the host, and 7 is touched only if its flags changed.
void HostLoopPump::sync_fds() {
  const auto& watched = pump_.watched_fds();
  for (auto it = registered_.begin(); it != registered_.end();) {
    bool still = false;
    for (const auto& w : watched) still = still || w.fd == it->first;
    if (still) {
      ++it;
      continue;
    }
    // A refused descriptor has an entry here but nothing to undo at the host.
    if (it->second.accepted) fds_->unregister_fd(host_, it->first);
    it = registered_.erase(it);
  }
  for (const auto& w : watched) {
    const clap_posix_fd_flags_t flags = clap_flags(w.events);
    auto it = registered_.find(w.fd);
    if (it == registered_.end()) {
      const bool accepted = fds_->register_fd(host_, w.fd, flags);
      if (!accepted) ZLOG_DEBUG(kTarget, "host_loop_pump: host refused fd {}", w.fd);
      registered_.emplace(w.fd, Registration{flags, accepted});
    } else if (it->second.flags != flags) {
      Registration& r = it->second;
      // A descriptor refused earlier gets a new try with its new flags; an accepted one is
      // modified in place, or removed and registered afresh if that fails.
      if (!r.accepted || !fds_->modify_fd(host_, w.fd, flags)) {
        if (r.accepted) fds_->unregister_fd(host_, w.fd);
        r.accepted = fds_->register_fd(host_, w.fd, flags);
      }
      // Stored even after a refusal, so the same flags are not offered again on the next turn.
      r.flags = flags;
    }
  }
}

}  // namespace zorv_clap_adapter::host_proxy
