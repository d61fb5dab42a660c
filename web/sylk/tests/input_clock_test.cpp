// What a view's page is told of how far the user's input has reached it.
#include "sylk/input_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sylk {
namespace {

// The platform's side, recorded, on a clock the test turns.
class RecordingPlatform final : public InputClock::Platform {
 public:
  InputClock::Clock::time_point now() override { return now_; }
  void sync() override { log.push_back("sync"); }
  bool input_answered() override { return answered; }
  void tell(uint32_t time) override { log.push_back("tell " + std::to_string(time)); }
  void schedule_tick(std::chrono::milliseconds delay) override {
    log.push_back("tick in " + std::to_string(delay.count()));
  }
  void cancel_tick() override { log.push_back("no tick"); }

  void pass(int ms) { now_ += std::chrono::milliseconds(ms); }
  std::vector<std::string> take() { return std::exchange(log, {}); }

  std::vector<std::string> log;
  bool answered = true;

 private:
  InputClock::Clock::time_point now_{};
};

using Log = std::vector<std::string>;

class InputClockTest : public testing::Test {
 protected:
  // A tick that syncs, with the events received `ms` after it began, and what came of it.
  Log tick_and_sync(int ms = 0) {
    clock.tick();
    platform.pass(ms);
    clock.synced();
    return platform.take();
  }

  RecordingPlatform platform;
  InputClock clock{platform};
};

TEST_F(InputClockTest, AfterAButtonThePageHearsTheTimeAllInputHasReachedItUntilTheSpanIsOver) {
  // Pointer motion alone starts nothing; a button's press does.
  clock.received(5000, false);
  EXPECT_EQ(platform.take(), Log{});
  platform.pass(20);
  clock.received(5010, true);  // received 10 ms after it was made
  EXPECT_EQ(platform.take(), (Log{"tick in 50"}));

  // The time told is the latest event's plus what passed since it arrived, taken when the
  // sync began (events arriving meanwhile are answered before the page is told).
  platform.pass(50);
  EXPECT_EQ(tick_and_sync(7), (Log{"sync", "tell 5060", "tick in 50"}));

  // While events are on their way to the page it is told nothing: their answers tell it.
  platform.answered = false;
  platform.pass(50);
  EXPECT_EQ(tick_and_sync(), (Log{"sync", "tick in 50"}));
  platform.answered = true;

  // The release: the span runs from the latest button.
  platform.pass(50);
  clock.received(5160, true);
  EXPECT_EQ(platform.take(), Log{});  // a tick is asked for already
  for (int tick = 0; tick < 19; ++tick) {
    platform.pass(50);
    const Log log = tick_and_sync();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back(), "tick in 50");
  }
  // Once the page was told a time past the span it is told no more.
  platform.pass(50);
  EXPECT_EQ(tick_and_sync(), (Log{"sync", "tell 6160"}));
  clock.tick();
  EXPECT_EQ(platform.take(), Log{});
}

TEST_F(InputClockTest, TheWindowSystemsMillisecondsWrapAndAResetEndsTheTelling) {
  clock.received(0xFFFFFFF0u, true);
  platform.take();
  platform.pass(40);
  EXPECT_EQ(tick_and_sync(), (Log{"sync", "tell 24", "tick in 50"}));
  for (int tick = 0; tick < 18; ++tick) {
    platform.pass(50);
    tick_and_sync();
  }
  platform.pass(50);
  EXPECT_EQ(tick_and_sync(), (Log{"sync", "tell 974", "tick in 50"}));
  platform.pass(50);
  EXPECT_EQ(tick_and_sync(), (Log{"sync", "tell 1024"}));

  // Reset while a sync was under way: it ends unheard.
  clock.received(2000, true);
  platform.take();
  clock.tick();
  clock.reset();
  clock.synced();
  EXPECT_EQ(platform.take(), (Log{"sync"}));
  clock.received(3000, true);
  EXPECT_EQ(platform.take(), (Log{"tick in 50"}));
  clock.reset();
  EXPECT_EQ(platform.take(), (Log{"no tick"}));
}

}  // namespace
}  // namespace sylk
