// A web view's keys and pointer events on their way to the engine, in the order they were made.
#include "sylk/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sylk {
namespace {

// The platform's side, recorded: events are numbered by the test.
class RecordingPlatform final : public InputOrder::Platform {
 public:
  void deliver(uint64_t event, bool editable_focus) override {
    log.push_back("deliver " + std::to_string(event) + (editable_focus ? " editable" : ""));
  }
  void discard(uint64_t event) override { log.push_back("discard " + std::to_string(event)); }
  void probe(uint64_t id) override { log.push_back("probe " + std::to_string(id)); }
  void schedule_recheck(std::chrono::milliseconds delay) override {
    log.push_back("recheck in " + std::to_string(delay.count()));
  }
  void cancel_recheck() override { log.push_back("no recheck"); }

  // What was recorded since the last call.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

class InputOrderTest : public testing::Test {
 protected:
  RecordingPlatform platform;
  InputOrder order{platform};
};

TEST_F(InputOrderTest, AKeyOrPointerEventWaitsForTheAnswersToEverythingBeforeIt) {
  order.submit(InputKind::Scroll, 1);
  order.submit(InputKind::Key, 2);
  order.submit(InputKind::Scroll, 3);  // nothing held: no need to wait for an answer
  EXPECT_EQ(platform.take(), (Log{"deliver 1", "deliver 2", "probe 1", "deliver 3"}));

  // Typed on, the pointer moved, then a click: all held while the key before them is
  // unanswered; motion waiting for its turn gives way to newer motion.
  order.submit(InputKind::Key, 4);
  order.submit(InputKind::Motion, 5);
  order.submit(InputKind::Motion, 6);
  order.submit(InputKind::Pointer, 7);
  order.submit(InputKind::Scroll, 8);
  order.submit(InputKind::Pointer, 9);
  EXPECT_EQ(platform.take(), (Log{"recheck in 500", "discard 5"}));

  // Each answer lets the next one go; scrolling goes with what is before it. The engine's
  // latest word on the focus goes with each event.
  order.answered(1, true);
  EXPECT_EQ(platform.take(), (Log{"deliver 4 editable", "probe 2"}));
  order.answered(2, true);
  EXPECT_EQ(platform.take(), (Log{"deliver 6 editable", "probe 3"}));
  order.answered(3, true);
  EXPECT_EQ(platform.take(), (Log{"deliver 7 editable", "probe 4", "deliver 8 editable"}));
  order.answered(4, false);  // the click moved the focus off the field
  EXPECT_EQ(platform.take(), (Log{"deliver 9", "probe 5", "no recheck"}));
  order.answered(5, false);
  EXPECT_TRUE(order.answered_all());
  order.submit(InputKind::Key, 10);
  EXPECT_EQ(platform.take(), (Log{"deliver 10", "probe 6"}));
  EXPECT_FALSE(order.answered_all());
}

TEST_F(InputOrderTest, AnAnswerTheEngineLostHoldsEventsOnlyUntilItAnswersALaterProbe) {
  order.submit(InputKind::Key, 1);
  order.submit(InputKind::Pointer, 2);
  platform.take();

  // A stalled engine is asked again while the click waits; the answer to the later probe
  // answers the lost one too.
  order.recheck();
  EXPECT_EQ(platform.take(), (Log{"probe 2", "recheck in 500"}));
  order.answered(2, false);
  EXPECT_EQ(platform.take(), (Log{"deliver 2", "probe 3", "no recheck"}));

  // The lost answer arriving late answers nothing newer.
  order.submit(InputKind::Key, 3);
  order.answered(1, true);
  EXPECT_EQ(platform.take(), (Log{"recheck in 500"}));
  order.answered(3, false);
  EXPECT_EQ(platform.take(), (Log{"deliver 3", "probe 4", "no recheck"}));

  // Nothing held: a recheck asks nothing.
  order.recheck();
  EXPECT_EQ(platform.take(), Log{});
}

TEST_F(InputOrderTest, AResetDiscardsWhatIsHeldAndForgetsTheProbesBeforeIt) {
  order.submit(InputKind::Key, 1);
  order.answered(1, true);
  order.submit(InputKind::Key, 2);
  order.submit(InputKind::Pointer, 3);
  order.submit(InputKind::Motion, 4);
  platform.take();

  order.reset();
  EXPECT_EQ(platform.take(), (Log{"no recheck", "discard 3", "discard 4"}));
  // The engine's answers from before say nothing of the page it has now.
  order.answered(2, true);
  order.submit(InputKind::Key, 5);
  EXPECT_EQ(platform.take(), (Log{"deliver 5", "probe 3"}));
}

}  // namespace
}  // namespace sylk
