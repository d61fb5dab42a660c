#include "core_foundation/main_loop_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zorv_log/log.h"

namespace core_foundation {
namespace {
constexpr std::string_view kTarget = "core_foundation::main_loop_watcher";
}  // namespace

// What the thread works with. The watcher and the thread both hold it, so it stays valid
// while a stopped thread is still inside the host's request_turn.
// `call_mutex` and `mutex` are never held together.
struct MainLoopWatcher::Shared {
  using Clock = std::chrono::steady_clock;
  enum class Woken { Due, Changed, Stopped };

  Shared(std::function<void()> request, std::function<void()> after_check, StopWait wait)
      : request_turn(std::move(request)),
        checked(std::move(after_check)),
        stop_wait(std::move(wait)),
        wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Shared() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void run();
  // Waits until a descriptor is ready or `until` has passed (Due), or a watch newer than
  // `seen` or the stop came.
  Woken wait_until_due(const std::vector<WatchedFd>& watched, std::optional<Clock::time_point> until,
                       uint64_t seen);
  // Calls request_turn unless stopped; false when stopped.
  bool request();
  // Sets the stop, then waits up to kStopWait for a call that passed its check before it.
  void stop();
  void signal();

  const std::function<void()> request_turn;
  const std::function<void()> checked;
  const StopWait stop_wait;
  const int wake_fd;  // an eventfd, written by each watch and by the stop
  // Held from the stop check through request_turn: whoever finds it free knows that the
  // thread is outside the host's code, and once stopped it does not enter it again.
  std::timed_mutex call_mutex;
  // Set under `mutex` (for the waits on `changed`); read under `call_mutex` too.
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t generation = 0;  // counts watch calls
  std::vector<WatchedFd> fds;
  std::optional<Clock::time_point> due;
};

struct MainLoopWatcher::Stopped {
  struct Thread {
    std::thread thread;
    std::shared_ptr<Shared> shared;
  };
  // Reached only when the code goes without a last reap finding every thread outside (a host
  // that unloads without its last entry deinit): the threads are left to themselves.
  ~Stopped() {
    for (Thread& t : threads) t.thread.detach();
  }
  std::mutex mutex;  // before any thread's call_mutex
  std::vector<Thread> threads;
};

MainLoopWatcher::Stopped& MainLoopWatcher::stopped() {
  static Stopped threads;
  return threads;
}

MainLoopWatcher::MainLoopWatcher(std::function<void()> request_turn,
                                 std::function<void()> checked, StopWait stop_wait)
    : shared_(std::make_shared<Shared>(std::move(request_turn), std::move(checked),
                                       std::move(stop_wait))) {
  thread_ = std::thread([shared = shared_] {
    pthread_setname_np(pthread_self(), kThreadName);
    shared->run();
  });
}

MainLoopWatcher::~MainLoopWatcher() {
  shared_->stop();
  {
    Stopped& s = stopped();
    std::lock_guard lock(s.mutex);
    s.threads.push_back({std::move(thread_), std::move(shared_)});
  }
  reap_stopped();
}

size_t MainLoopWatcher::reap_stopped() {
  std::vector<Stopped::Thread> outside;
  size_t inside = 0;
  {
    Stopped& s = stopped();
    std::lock_guard lock(s.mutex);
    std::vector<Stopped::Thread> still;
    for (Stopped::Thread& t : s.threads) {
      const bool outside_call = t.shared->call_mutex.try_lock();
      if (outside_call) t.shared->call_mutex.unlock();
      (outside_call ? outside : still).push_back(std::move(t));
    }
    s.threads = std::move(still);
    inside = s.threads.size();
  }
  // Stopped and outside: each ends as soon as it sees the stop, which woke it.
  for (Stopped::Thread& t : outside) t.thread.join();
  return inside;
}

void MainLoopWatcher::watch(const MainLoopPump& pump) {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.fds = pump.watched_fds();
    const int wait_ms = pump.next_wait_ms();
    s.due = wait_ms < 0 ? std::nullopt
                        : std::optional(Shared::Clock::now() + std::chrono::milliseconds(wait_ms));
    ++s.generation;
  }
  s.signal();
}

void MainLoopWatcher::Shared::stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  signal();
  // Taken once after the stop was set: any call that began before has returned, and the
  // thread, which checks the stop under this lock, begins none again. The host frees its
  // host record once destroy returns.
  const std::function<bool(std::chrono::milliseconds)> wait_for_call =
      [this](std::chrono::milliseconds bound) {
        if (!call_mutex.try_lock_for(bound)) return false;
        call_mutex.unlock();
        return true;
      };
  if (stop_wait ? stop_wait(wait_for_call) : wait_for_call(kStopWait)) return;
  ZLOG_WARN(kTarget,
            "stopping the loop watcher: its call of the host's request_callback was still under "
            "way after {} ms; destroy goes on without it",
            kStopWait.count());
}

void MainLoopWatcher::Shared::signal() {
  changed.notify_all();
  const uint64_t one = 1;
  if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
}

bool MainLoopWatcher::Shared::request() {
  std::lock_guard call(call_mutex);
  if (stopping) return false;
  if (checked) checked();
  request_turn();
  return true;
}

void MainLoopWatcher::Shared::run() {
  uint64_t seen = 0;
  bool asked = false;
  std::vector<WatchedFd> watched;
  std::optional<Clock::time_point> until;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      const bool turned = changed.wait_for(lock, kAskAgainAfter,
                                           [&] { return stopping || generation != seen; });
      if (stopping) return;
      if (!turned) {
        lock.unlock();
        if (asked && !request()) return;
        continue;
      }
    }
    // Emptied before the newest watch is read: a watch after this wakes the poll below. The
    // stop may have been the write just emptied, so it is looked at again with the watch.
    uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      seen = generation;
      watched = fds;
      until = due;
    }
    asked = false;
    switch (wait_until_due(watched, until, seen)) {
      case Woken::Stopped:
        return;
      case Woken::Changed:
        break;
      case Woken::Due:
        asked = true;
        if (!request()) return;
        break;
    }
  }
}

MainLoopWatcher::Shared::Woken MainLoopWatcher::Shared::wait_until_due(
    const std::vector<WatchedFd>& watched, std::optional<Clock::time_point> until, uint64_t seen) {
  std::vector<pollfd> polled{{wake_fd, POLLIN, 0}};
  for (const WatchedFd& w : watched) {
    short events = 0;
    if ((w.events & kFdRead) != 0) events |= POLLIN;
    if ((w.events & kFdWrite) != 0) events |= POLLOUT;
    polled.push_back({w.fd, events, 0});
  }
  for (;;) {
    int timeout_ms = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
      timeout_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int ready = ::poll(polled.data(), polled.size(), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (polled[0].revents != 0) {
      uint64_t count = 0;
      (void)!::read(wake_fd, &count, sizeof count);
      std::lock_guard lock(mutex);
      if (stopping) return Woken::Stopped;
      if (generation != seen) return Woken::Changed;
      continue;  // the wake of a watch already taken
    }
    // Ready, due, or a failed poll, which asks for a turn too: the turn brings a fresh set
    // of descriptors.
    return Woken::Due;
  }
}

}  // namespace core_foundation
