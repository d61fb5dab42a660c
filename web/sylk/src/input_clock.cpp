#include "sylk/input_clock.h"

namespace sylk {
namespace {

// Whether `a` is at or after `b` on the window system's clock, whose milliseconds wrap.
bool at_or_after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

}  // namespace

void InputClock::received(uint32_t time, bool button) {
  made_ = time;
  received_at_ = platform_.now();
  known_ = true;
  if (!button) return;
  const uint32_t until = time + static_cast<uint32_t>(kSpan.count());
  if (!active_ || at_or_after(until, until_)) until_ = until;
  active_ = true;
  if (!tick_scheduled_ && !syncing_) {
    platform_.schedule_tick(kTick);
    tick_scheduled_ = true;
  }
}

void InputClock::tick() {
  tick_scheduled_ = false;
  if (!active_ || syncing_ || !known_) return;
  // The window system's clock runs as ours does, and an event is received after it was made:
  // now it reads at least the latest event's time plus what passed since it arrived. Every
  // event made before the sync reaches the window system has arrived once it is done.
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(platform_.now() -
                                                                         received_at_);
  sync_time_ = made_ + static_cast<uint32_t>(since.count());
  syncing_ = true;
  platform_.sync();
}

void InputClock::synced() {
  if (!syncing_) return;
  syncing_ = false;
  if (!active_) return;
  // With an event still on its way to the page, the page hears of it with its answer; the next
  // tick tries again.
  if (platform_.input_answered()) {
    platform_.tell(sync_time_);
    if (at_or_after(sync_time_, until_)) {
      active_ = false;
      return;
    }
  }
  platform_.schedule_tick(kTick);
  tick_scheduled_ = true;
}

void InputClock::reset() {
  active_ = false;
  syncing_ = false;
  if (tick_scheduled_) platform_.cancel_tick();
  tick_scheduled_ = false;
}

}  // namespace sylk
