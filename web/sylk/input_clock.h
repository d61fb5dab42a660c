// How far the user's input has reached a view's page, in the window system's time. The input
// order hands events to the engine one at a time, so on a loaded machine an event reaches the
// page long after it was made, and a page that waits for input that may follow (the second click
// of a double-click) cannot tell from its own clock whether some is still on its way. After each
// event the engine answered, the platform tells the page that event's time (with the order's
// probe); this clock adds what those answers cannot say: that nothing came after it. For `kSpan`
// after a button's press or release it tells the page, every `kTick` and once everything handed
// to the engine is answered, a time before which every event the window system made has reached
// the page. One per view, on the view's GUI thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace sylk {

class InputClock {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTick{50};
  static constexpr std::chrono::milliseconds kSpan{1000};

  // What the clock needs of the platform.
  class Platform {
   public:
    virtual ~Platform() = default;
    virtual Clock::time_point now() = 0;
    // Receives every event the window system made before this call and hands those for the
    // view on, then calls `synced` (later, never from inside this call).
    virtual void sync() = 0;
    // Whether every event handed to the engine has been answered and none is held back.
    virtual bool input_answered() = 0;
    // Tells the page that every input made up to `time` has reached it.
    virtual void tell(uint32_t time) = 0;
    // `tick` is to be called after `delay`, replacing any call asked for before; or not.
    virtual void schedule_tick(std::chrono::milliseconds delay) = 0;
    virtual void cancel_tick() = 0;
  };

  explicit InputClock(Platform& platform) : platform_(platform) {}
  InputClock(const InputClock&) = delete;
  InputClock& operator=(const InputClock&) = delete;

  // An event for the view, received from the window system now and made at `time` (its
  // milliseconds, which wrap); `button` for a button's press or release.
  void received(uint32_t time, bool button);
  void tick();
  void synced();
  // The view closes: nothing more is told until the next button.
  void reset();

 private:
  Platform& platform_;
  bool active_ = false;  // telling until `until_`
  uint32_t until_ = 0;
  bool known_ = false;  // an event was received: `made_` and `received_at_` hold the latest
  uint32_t made_ = 0;
  Clock::time_point received_at_{};
  bool syncing_ = false;
  uint32_t sync_time_ = 0;  // the time of the moment the sync under way began
  bool tick_scheduled_ = false;
};

}  // namespace sylk
