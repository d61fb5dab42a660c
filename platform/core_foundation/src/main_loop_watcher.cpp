#include "core_foundation/main_loop_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace core_foundation {

MainLoopWatcher::MainLoopWatcher(std::function<void()> request_turn)
    : request_turn_(std::move(request_turn)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { run(); });
}

MainLoopWatcher::~MainLoopWatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal();
  thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void MainLoopWatcher::signal() {
  changed_.notify_all();
  const uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

void MainLoopWatcher::watch(const MainLoopPump& pump) {
  {
    std::lock_guard lock(mutex_);
    fds_ = pump.watched_fds();
    const int wait_ms = pump.next_wait_ms();
    due_ = wait_ms < 0 ? std::nullopt
                       : std::optional(Clock::now() + std::chrono::milliseconds(wait_ms));
    ++generation_;
  }
  signal();
}

void MainLoopWatcher::run() {
  uint64_t seen = 0;
  bool asked = false;
  std::vector<WatchedFd> fds;
  std::optional<Clock::time_point> due;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      const bool turned = changed_.wait_for(lock, kAskAgainAfter,
                                            [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      if (!turned) {
        lock.unlock();
        if (asked) request_turn_();
        continue;
      }
    }
    // Emptied before the newest watch is read: a watch after this wakes the poll below. The
    // stop may have been the write just emptied, so it is looked at again with the watch.
    uint64_t count = 0;
    (void)!::read(wake_fd_, &count, sizeof count);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      seen = generation_;
      fds = fds_;
      due = due_;
    }
    asked = false;
    switch (wait_until_due(fds, due, seen)) {
      case Woken::Stopped:
        return;
      case Woken::Changed:
        break;
      case Woken::Due:
        asked = true;
        request_turn_();
        break;
    }
  }
}

MainLoopWatcher::Woken MainLoopWatcher::wait_until_due(const std::vector<WatchedFd>& fds,
                                                        std::optional<Clock::time_point> due,
                                                        uint64_t generation) {
  std::vector<pollfd> polled{{wake_fd_, POLLIN, 0}};
  for (const WatchedFd& w : fds) {
    short events = 0;
    if ((w.events & kFdRead) != 0) events |= POLLIN;
    if ((w.events & kFdWrite) != 0) events |= POLLOUT;
    polled.push_back({w.fd, events, 0});
  }
  for (;;) {
    int timeout_ms = -1;
    if (due) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
      timeout_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int ready = ::poll(polled.data(), polled.size(), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (polled[0].revents != 0) {
      uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
      std::lock_guard lock(mutex_);
      if (stopping_) return Woken::Stopped;
      if (generation_ != generation) return Woken::Changed;
      continue;  // the wake of a watch already taken
    }
    // Ready, due, or a failed poll, which asks for a turn too: the turn brings a fresh set
    // of descriptors.
    return Woken::Due;
  }
}

}  // namespace core_foundation
