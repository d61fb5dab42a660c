// The ring is process-wide; this binary never installs the process logger in its own
// process, so these tests drive the ring directly.
#include "zorv_log/rt.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "test_support/alloc_counter.h"

namespace zorv_log::rt {
namespace {

struct Drained {
  Level level;
  uint64_t sequence;
  std::string target;
  std::string message;
};

std::vector<Drained> drain() {
  std::vector<Drained> out;
  drain_rt_ring([&](const RtLogRecord& r) {
    out.push_back({r.level, r.sequence, std::string(r.target_view()), std::string(r.message_view())});
  });
  return out;
}

class RtRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_rt_ring();
    enable_rt_log();
  }
  void TearDown() override { disable_rt_log(); }
};

TEST_F(RtRingTest, DisabledRingRefusesAndStaysUntouched) {
  set_rt_level_cache(Level::Trace);
  disable_rt_log();
  EXPECT_FALSE(rt_log_enabled(Level::Error, "t"));
  const uint64_t before = enable_rt_log();
  disable_rt_log();
  write_rt_log(Level::Error, "t", "lost");
  EXPECT_EQ(enable_rt_log(), before);
  EXPECT_TRUE(drain().empty());
}

TEST_F(RtRingTest, WithoutLoggerTheLevelCacheDecides) {
  const struct {
    Level cache, level;
    bool enabled;
  } cases[] = {{Level::Info, Level::Info, true},  {Level::Info, Level::Debug, false},
               {Level::Trace, Level::Trace, true}, {Level::Off, Level::Error, false},
               {Level::Error, Level::Off, false}};
  for (const auto& c : cases) {
    set_rt_level_cache(c.cache);
    EXPECT_EQ(rt_log_enabled(c.level, "zorv_clap_adapter::abi"), c.enabled);
  }
}

TEST_F(RtRingTest, RecordsComeOutInOrderWithTheirFields) {
  write_rt_log(Level::Error, "zorv_clap_adapter::abi::ffi", "panic in CLAP callback: boom");
  write_rt_log(Level::Warn, "pelvar", "frames={} channels={}", 512, 2);
  const auto records = drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::Error);
  EXPECT_EQ(records[0].target, "zorv_clap_adapter::abi::ffi");
  EXPECT_EQ(records[0].message, "panic in CLAP callback: boom");
  EXPECT_EQ(records[1].sequence, records[0].sequence + 1);
  EXPECT_EQ(records[1].message, "frames=512 channels=2");
  EXPECT_TRUE(drain().empty());
}

TEST_F(RtRingTest, OverrunReportsDroppedAndSkippedThenTheNewestRecords) {
  const uint64_t base = enable_rt_log();
  for (int i = 0; i < 5000; ++i) write_rt_log(Level::Info, "t", "record {}", i);
  const auto records = drain();
  ASSERT_EQ(records.size(), 1u + 4096u);
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].target, "zorv_log::rt");
  EXPECT_EQ(records[0].message, "dropped=904 skipped=904");
  EXPECT_EQ(records[0].sequence, base + 904);
  for (size_t k = 1; k < records.size(); ++k) {
    ASSERT_EQ(records[k].sequence, base + 903 + k);
    ASSERT_EQ(records[k].message, "record " + std::to_string(903 + k));
  }
}

TEST_F(RtRingTest, CutsMessagesAndTargetsToTheirSlots) {
  const std::string ascii300(300, 'm');
  const std::string split = std::string(254, 'a') + "\xE2\x82\xAC" + "tail";  // 256th byte inside €
  write_rt_log(Level::Info, std::string(100, 't'), ascii300);
  write_rt_log(Level::Info, "t", split);
  write_rt_log(Level::Info, "t", "{}{}", std::string(254, 'a'), "\xE2\x82\xAC" "tail");
  write_rt_log(Level::Info, "t", "{}", ascii300);
  const auto records = drain();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].target, std::string(96, 't'));
  EXPECT_EQ(records[0].message, std::string(256, 'm'));
  EXPECT_EQ(records[1].message, std::string(254, 'a'));
  // The euro sign does not fit into the two bytes left; the letters after it still do.
  EXPECT_EQ(records[2].message, std::string(254, 'a') + "ta");
  EXPECT_EQ(records[3].message, std::string(256, 'm'));
}

TEST(FixedMessage, ShorterPiecesFillTheRoomACutPieceLeaves) {
  FixedMessage message;
  message.write_str(std::string(251, 'a'));
  message.write_str("\xE2\x82\xAC\xE2\x82\xAC");  // five bytes left: the second is cut whole
  message.write_char("\xE2\x82\xAC");              // three bytes, two left: left out
  message.write_str("xyz");                        // cut to its first two bytes
  message.write_char("!");                         // no room at all
  EXPECT_EQ(message.view(), std::string(251, 'a') + "\xE2\x82\xAC" + "xy");
}

TEST_F(RtRingTest, WritingNeverAllocates) {
  const std::string long_text(400, 'x');
  test_support::AllocationScope scope;
  (void)rt_log_enabled(Level::Error, "zorv_clap_adapter::abi::process");
  write_rt_log(Level::Error, "zorv_clap_adapter::abi::process", "invalid buffer");
  write_rt_log(Level::Warn, "pelvar", "gain={:.2} frames={} name={}", 0.5, 128u, std::string_view(long_text));
  EXPECT_EQ(scope.count(), 0u);
}

TEST_F(RtRingTest, ConcurrentWritersNeverYieldTornRecords) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 1000;  // below the ring size: nothing may be lost
  std::latch start(kThreads + 1);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int n = 0; n < kPerThread; ++n) {
        // The message says what it must look like: its letter repeated to a known length.
        write_rt_log(Level::Info, "t", std::string(1 + (n % 200), static_cast<char>('a' + t)));
      }
    });
  }
  start.arrive_and_wait();
  std::vector<Drained> seen;
  auto collect = [&] {
    for (auto& r : drain()) seen.push_back(std::move(r));
  };
  for (int i = 0; i < 50; ++i) collect();
  for (auto& w : writers) w.join();
  collect();

  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  for (size_t k = 0; k < seen.size(); ++k) {
    const auto& m = seen[k].message;
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m, std::string(m.size(), m[0]));
    if (k > 0) {
      ASSERT_EQ(seen[k].sequence, seen[k - 1].sequence + 1);
    }
  }
}

}  // namespace
}  // namespace zorv_log::rt
