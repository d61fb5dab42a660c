#include "telemetry/history.h"

#include <gtest/gtest.h>

namespace brimlet_core_device::telemetry {
namespace {

using Clock = TelemetryHistory::Clock;
using std::chrono::milliseconds;

TelemetryFrame frame(std::uint64_t seq, float peak_db = -120.0f, std::size_t trace = 0,
                     std::uint64_t session = 1) {
  TelemetryFrame f;
  f.seq = seq;
  f.processing.session_id = session;
  f.input.peak_db = peak_db;
  f.input.rms_db = peak_db - 3.0f;
  for (std::size_t i = 0; i < trace; ++i)
    f.clip_trace.channels[0].push_back(ClipTraceEntry{seq * 1000 + i});
  return f;
}

TEST(TelemetryHistory, KeepsOnlyTheLastSixSecondsAndAtMost728Frames) {
  const Clock::time_point t0{};
  TelemetryHistory slow;
  for (std::uint64_t i = 0; i < 7000 / 16; ++i) slow.push(frame(i + 1), t0 + milliseconds(16 * i));
  // Frames at most 6 s older than the newest, which is at 6976 ms.
  EXPECT_EQ(slow.size(), 6000u / 16 + 1);

  TelemetryHistory fast;
  for (std::uint64_t i = 0; i < 1000; ++i) fast.push(frame(i + 1), t0 + milliseconds(i));
  EXPECT_EQ(fast.size(), 728u);
  EXPECT_EQ(fast.newest_seq(), 1000u);

  // The newest frame survives however old it is; a clock that went back counts as no time.
  TelemetryHistory lone;
  lone.push(frame(1), t0 + milliseconds(10000));
  lone.prune(t0 + milliseconds(60000));
  EXPECT_EQ(lone.size(), 1u);
  lone.push(frame(2), t0);
  EXPECT_EQ(lone.size(), 2u);
}

TEST(TelemetryHistory, HoldsAtMost728TraceEntriesPerChannelDroppingTheOldest) {
  TelemetryHistory history;
  const Clock::time_point t0{};
  for (std::uint64_t seq = 1; seq <= 3; ++seq) history.push(frame(seq, -10.0f, 300), t0);
  const auto merged = history.frame_since(std::nullopt);
  ASSERT_TRUE(merged);
  const auto& trace = merged->clip_trace.channels[0];
  ASSERT_EQ(trace.size(), 728u);
  EXPECT_EQ(trace.front().bucket_index, 1000u + 172);  // 900 - 728 = 172 dropped from frame 1
  EXPECT_EQ(trace.back().bucket_index, 3000u + 299);
}

TEST(TelemetryHistory, MergesEveryFrameNewerThanThePagesLast) {
  TelemetryHistory history;
  const Clock::time_point t0{};
  history.push(frame(5, -6.0f, 1), t0);
  auto second = frame(6, -12.0f, 2);
  second.output.channels[1].over_dbfs = true;
  second.clip_activity = {0, 2};
  history.push(second, t0);
  history.push(frame(7, -20.0f, 1), t0);

  struct Case {
    std::optional<std::uint64_t> after;
    bool has_frame;
    float peak_db;
    std::size_t trace;
    bool over;
  };
  const Case cases[] = {
      {std::nullopt, true, -6.0f, 4, true},  // first poll: everything held
      {4, true, -6.0f, 4, true},
      {5, true, -12.0f, 3, true},
      {6, true, -20.0f, 1, false},
      {7, false, 0, 0, false},               // up to date
      {99, true, -6.0f, 4, true},            // a page from before a restart: everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.value_or(0));
    const auto f = history.frame_since(c.after);
    ASSERT_EQ(f.has_value(), c.has_frame);
    if (!f) continue;
    EXPECT_EQ(f->seq, 7u);
    EXPECT_EQ(f->input.peak_db, c.peak_db);
    EXPECT_EQ(f->input.rms_db, -23.0f);  // everything but the held values is the newest frame's
    EXPECT_EQ(f->clip_trace.channels[0].size(), c.trace);
    EXPECT_EQ(f->output.channels[1].over_dbfs, c.over);
    EXPECT_EQ(f->clip_activity[1], c.over ? 2 : 0);
  }
}

TEST(TelemetryHistory, NewSessionStartsTheHistoryOver) {
  TelemetryHistory history;
  history.push(frame(1, -6.0f, 1, 1), Clock::time_point{});
  history.push(frame(2, -30.0f, 1, 2), Clock::time_point{});
  EXPECT_EQ(history.size(), 1u);
  EXPECT_EQ(history.frame_since(std::nullopt)->input.peak_db, -30.0f);
}

}  // namespace
}  // namespace brimlet_core_device::telemetry
