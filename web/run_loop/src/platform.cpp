#include "run_loop/platform.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/main_thread.h"
#include "core_foundation/run_loop.h"
#include "run_loop/failure.h"

namespace run_loop {
namespace {

constexpr std::string_view kTarget = "quorvane_run_loop::platform";
// A prefix no other code uses as a mode name.
constexpr char kModePrefix[] = "QuorvaneRunLoopPrivateMode_";
constexpr auto kIdleTimerDelay = std::chrono::seconds(3600);
constexpr auto kShortSlices = std::chrono::milliseconds(6);
constexpr CFTimeInterval kShortSlice = 0.006;
constexpr CFTimeInterval kLongSlice = 1.0;

Clock::time_point saturating_deadline(Clock::time_point now, Clock::duration delay) {
  if (delay <= Clock::duration::zero()) return now;
  if (delay >= Clock::time_point::max() - now) return Clock::time_point::max();
  return now + delay;
}

struct TimerEntry {
  Callback callback;
  Clock::time_point deadline;
};

// Set while a stand-alone application turns the main thread's loop.
std::atomic<bool> g_app_running{false};

}  // namespace

class PlatformState {
 public:
  PlatformState(CFRunLoopRef run_loop, CFStringRef mode) : mode_(mode), run_loop_(run_loop) {}
  ~PlatformState() {
    CFRelease(mode_);
    CFRelease(run_loop_);
  }

  // Arms the source (ready callbacks wait) or the timer (the earliest deadline). Lock held.
  void schedule_locked(const std::shared_ptr<PlatformState>& self);

  std::mutex mutex;
  CFRunLoopTimerRef timer = nullptr;
  CFRunLoopSourceRef source = nullptr;
  std::vector<Callback> ready;
  std::unordered_map<uint64_t, TimerEntry> timers;
  bool is_shut_down = false;

  CFStringRef mode() const { return mode_; }
  CFRunLoopRef run_loop() const { return run_loop_; }

 private:
  CFStringRef mode_;
  CFRunLoopRef run_loop_;
};

namespace {

using SharedState = std::shared_ptr<PlatformState>;

// The info of the source and the timer is a counted reference of its own, so the state
// outlives every call the host's loop may still make.
const void* retain_state(const void* info) {
  return new SharedState(*static_cast<const SharedState*>(info));
}
void release_state(const void* info) { delete static_cast<const SharedState*>(info); }

void remove_from_loop(PlatformState& s, CFRunLoopSourceRef source, CFRunLoopTimerRef timer) {
  for (CFRunLoopMode mode : {kCFRunLoopCommonModes, s.mode()}) {
    if (source != nullptr) CFRunLoopRemoveSource(s.run_loop(), source, mode);
    if (timer != nullptr) CFRunLoopRemoveTimer(s.run_loop(), timer, mode);
  }
  if (source != nullptr) CFRelease(source);
  if (timer != nullptr) CFRelease(timer);
}

void dispatch(const SharedState& state) {
  std::vector<Callback> ready;
  std::vector<Callback> due;
  {
    std::lock_guard lock(state->mutex);
    const Clock::time_point now = Clock::now();
    std::vector<uint64_t> ids;
    for (const auto& [id, entry] : state->timers) {
      if (entry.deadline <= now) ids.push_back(id);
    }
    ready.reserve(state->ready.size());
    for (Callback& c : state->ready) ready.push_back(std::move(c));
    state->ready.clear();
    for (uint64_t id : ids) {
      auto it = state->timers.find(id);
      due.push_back(std::move(it->second.callback));
      state->timers.erase(it);
    }
  }
  // No lock is held while callbacks run: they may post, schedule and spawn.
  for (auto* list : {&ready, &due}) {
    for (Callback& c : *list) {
      Callback callback = std::move(c);
      run_isolated(kTarget, "RunLoop callback", callback);
    }
  }
}

void fire(const SharedState& state) {
  dispatch(state);
  std::lock_guard lock(state->mutex);
  if (!state->timers.empty()) state->schedule_locked(state);
}

void perform_source(void* info) { fire(*static_cast<SharedState*>(info)); }
void fire_timer(CFRunLoopTimerRef, void* info) { fire(*static_cast<SharedState*>(info)); }

}  // namespace

void PlatformState::schedule_locked(const SharedState& self) {
  if (is_shut_down) return;
  if (timer != nullptr) remove_from_loop(*this, nullptr, std::exchange(timer, nullptr));
  SharedState info = self;
  if (!ready.empty()) {
    if (source == nullptr) {
      CFRunLoopSourceContext context{0,       &info,   retain_state, release_state, nullptr,
                                     nullptr, nullptr, nullptr,      nullptr,       perform_source};
      source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
      CFRunLoopAddSource(run_loop_, source, kCFRunLoopCommonModes);
      CFRunLoopAddSource(run_loop_, source, mode_);
    }
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(run_loop_);
    return;
  }
  const Clock::time_point now = Clock::now();
  Clock::time_point deadline = saturating_deadline(now, kIdleTimerDelay);
  for (const auto& [id, entry] : timers) deadline = std::min(deadline, entry.deadline);
  const auto delay = std::max(Clock::duration::zero(), deadline - now);
  const CFAbsoluteTime fire_date =
      CFAbsoluteTimeGetCurrent() + std::chrono::duration<double>(delay).count();
  CFRunLoopTimerContext context{0, &info, retain_state, release_state, nullptr};
  timer = CFRunLoopTimerCreate(kCFAllocatorDefault, fire_date, 0, 0, 0, fire_timer, &context);
  CFRunLoopAddTimer(run_loop_, timer, kCFRunLoopCommonModes);
  CFRunLoopAddTimer(run_loop_, timer, mode_);
  CFRunLoopWakeUp(run_loop_);
}

bool enqueue(const SharedState& state, Callback callback) {
  {
    std::lock_guard lock(state->mutex);
    if (!state->is_shut_down) {
      state->ready.push_back(std::move(callback));
      state->schedule_locked(state);
      return true;
    }
  }
  // Released here, on the posting thread, outside the lock.
  callback = nullptr;
  return false;
}

PlatformRunLoop::PlatformRunLoop() {
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  CFRetain(rl);
  const std::string name = kModePrefix + unix_millis_base36();
  CFStringRef mode = CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(),
                                               kCFStringEncodingUTF8);
  state_ = std::make_shared<PlatformState>(rl, mode);
}

PlatformRunLoop::~PlatformRunLoop() { teardown(); }

uint64_t PlatformRunLoop::schedule_after(Clock::duration delay, Callback callback) {
  const uint64_t id = next_id_++;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_shut_down) {
      state_->timers.emplace(id, TimerEntry{std::move(callback),
                                            saturating_deadline(Clock::now(), delay)});
      state_->schedule_locked(state_);
      return id;
    }
  }
  callback = nullptr;
  return 0;
}

void PlatformRunLoop::unschedule(uint64_t id) {
  Callback removed;
  std::lock_guard lock(state_->mutex);
  if (state_->is_shut_down) return;
  auto it = state_->timers.find(id);
  if (it != state_->timers.end()) {
    removed = std::move(it->second.callback);
    state_->timers.erase(it);
  }
  state_->schedule_locked(state_);
}

void PlatformRunLoop::poll_once(PollSession& session) {
  CFStringRef mode = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    mode = static_cast<CFStringRef>(CFRetain(state_->mode()));
  }
  if (session.long_slices) {
    CFRunLoopRunInMode(mode, kLongSlice, true);
  } else {
    CFRunLoopRunInMode(mode, kShortSlice, true);
    if (Clock::now() - session.start >= kShortSlices) session.long_slices = true;
  }
  CFRelease(mode);
}

void PlatformRunLoop::teardown() {
  running_ = false;
  std::vector<Callback> ready;
  std::unordered_map<uint64_t, TimerEntry> timers;
  CFRunLoopRef rl = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    rl = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(state_->run_loop())));
    state_->is_shut_down = true;
    remove_from_loop(*state_, std::exchange(state_->source, nullptr),
                     std::exchange(state_->timer, nullptr));
    ready.swap(state_->ready);
    timers.swap(state_->timers);
  }
  CFRunLoopStop(rl);
  CFRunLoopWakeUp(rl);
  CFRelease(rl);
  ready.clear();
  timers.clear();
}

void PlatformRunLoop::run() {
  running_ = true;
  const uint64_t sentinel = next_id_++;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_shut_down) {
      // Keeps a timer armed so the loop always has something to wait for.
      state_->timers.emplace(sentinel, TimerEntry{[] {}, Clock::time_point::max()});
      state_->schedule_locked(state_);
    }
  }
  while (running_) {
    const CFRunLoopRunResult result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
    if (result == kCFRunLoopRunFinished || result == kCFRunLoopRunStopped) {
      dispatch(state_);
      running_ = false;
    }
  }
  unschedule(sentinel);
}

void PlatformRunLoop::stop() {
  running_ = false;
  CFRunLoopRef rl = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    rl = state_->run_loop();
  }
  CFRunLoopStop(rl);
}

void PlatformRunLoop::run_app() {
  if (!base::is_main_thread()) return;
  g_app_running.store(true);
  while (g_app_running.load()) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
}

void PlatformRunLoop::stop_app() {
  if (!base::is_main_thread()) return;
  g_app_running.store(false);
  CFRunLoopStop(CFRunLoopGetCurrent());
}

std::string PlatformRunLoop::mode_name() const {
  std::lock_guard lock(state_->mutex);
  char buffer[128];
  if (!CFStringGetCString(state_->mode(), buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
  return buffer;
}

std::string to_base36(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.push_back(kDigits[value % 36]);
    value /= 36;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string unix_millis_base36() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock before the epoch gives "0": the name only has to differ from other modes.
  if (since_epoch.count() < 0) return "0";
  return to_base36(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()));
}

}  // namespace run_loop
