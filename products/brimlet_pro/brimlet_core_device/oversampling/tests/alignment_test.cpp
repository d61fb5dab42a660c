/*
 * Checks the latency figures against literal tables, then checks the alignment delay that is
 * applied in place to oversampled samples. The same figures appear in more than one form: as the
 * latency for a factor and an order, as the table the bypass reads, and as the bypass ring's
 * capacity. A filter change that moves a latency therefore has to be carried through all of them
 * together.
 */
#include "oversampling/alignment.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "oversampling/latency_aligned_bypass.h"

namespace brimlet_core_device::oversampling {
namespace {

TEST(OversamplingLatency, HostLatencies) {
  const uint32_t factors[7] = {1, 2, 4, 8, 16, 32, 64};
  const uint32_t linear[7] = {0, 53, 59, 61, 62, 62, 72};
  const uint32_t order8[7] = {0, 3, 4, 5, 6, 6, 6};
  const uint32_t order12[7] = {0, 5, 7, 9, 9, 10, 10};
  for (int i = 0; i < 7; ++i) {
    // Linear phase must give the same latency for each order; only minimum phase depends on it.
    for (uint32_t order : {6u, 8u, 12u}) {
      EXPECT_EQ(oversampling_latency(false, factors[i], order), linear[i]) << factors[i];
    }
    EXPECT_EQ(oversampling_latency(true, factors[i], 8), order8[i]) << factors[i];
    EXPECT_EQ(oversampling_latency(true, factors[i], 12), order12[i]) << factors[i];
  }
  // Unsupported values fall back to 4x and order 8.
  EXPECT_EQ(oversampling_latency(false, 3, 8), 59u);
  EXPECT_EQ(oversampling_latency(true, 0, 8), 4u);
  // The two fallbacks are independent: 16x is kept and only order 7 becomes 8, which gives 6.
  EXPECT_EQ(oversampling_latency(true, 16, 7), 6u);
}

TEST(OversamplingLatency, LinearRoundingKeepsATenThousandthOfSlack) {
  // An excess of 0.00005 is dropped, while 0.0002 exceeds the slack and rounds up to the next
  // whole sample.
  EXPECT_EQ(whole_linear_latency(71.00005), 71u);
  EXPECT_EQ(whole_linear_latency(71.0002), 72u);
  EXPECT_EQ(whole_linear_latency(-0.0), 0u);
  EXPECT_EQ(fir_reported_latency(0), 0u);
  EXPECT_EQ(fir_reported_latency(6), 72u);
}

TEST(AlignmentTable, EntriesBringEachCascadeToWholeSamples) {
  // Entry n - 1 belongs to n stages, so the call with 4 stages below delays by 14.
  EXPECT_EQ(AlignmentTable().entries(), (std::array<uint64_t, 6>{0, 2, 6, 14, 14, 14}));
}

TEST(AlignmentTable, DelaysAcrossBlocksOfAnySize) {
  // At 16x (4 stages) the delay is 14 oversampled samples, whatever the block sizes.
  const AlignmentTable table;
  // The ramp starts at 1, so a zero in the output can only come from the cleared history.
  std::vector<float> signal(300);
  std::iota(signal.begin(), signal.end(), 1.0f);
  std::array<float, kAlignmentHistoryLen> history{};
  std::vector<float> out;
  for (std::size_t pos = 0, i = 0; pos < signal.size(); ++i) {
    // Lengths below, equal to and above the delay of 14 take turns, and the last block is cut to
    // the 54 samples left.
    const std::size_t sizes[] = {5, 14, 1, 40, 13, 100};
    const std::size_t len = std::min(sizes[i % 6], signal.size() - pos);
    std::vector<float> block(signal.begin() + pos, signal.begin() + pos + len);
    table.apply(std::span<float>(history), 4, std::span<float>(block));
    out.insert(out.end(), block.begin(), block.end());
    pos += len;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i], i < 14 ? 0.0f : signal[i - 14]) << i;
  }
  // Two stages: no extra delay, the block is untouched.
  std::vector<double> block{1, 2, 3};
  std::array<double, kAlignmentHistoryLen> h{};
  table.apply(std::span<double>(h), 1, std::span<double>(block));
  EXPECT_EQ(block, (std::vector<double>{1, 2, 3}));
}

TEST(BypassLatencyTable, MatchesTheLatencyRule) {
  const LatencyTable linear = bypass_latency_table(false);
  const LatencyTable minimum = bypass_latency_table(true);
  // Rows are the factors 1 to 64 as powers of two, columns the orders 6, 8, 10 and 12.
  const uint32_t expected_minimum[7][4] = {{0, 0, 0, 0},  {2, 3, 4, 5},  {3, 4, 6, 7},
                                           {3, 5, 7, 9},  {4, 6, 7, 9},  {4, 6, 8, 10},
                                           {4, 6, 8, 10}};
  const uint32_t orders[4] = {6, 8, 10, 12};
  for (unsigned k = 0; k <= 6; ++k) {
    for (int col = 0; col < 4; ++col) {
      EXPECT_EQ(minimum[k][col], expected_minimum[k][col]) << k << " " << col;
      EXPECT_EQ(minimum[k][col], oversampling_latency(true, 1u << k, orders[col]));
      EXPECT_EQ(linear[k][col], oversampling_latency(false, 1u << k, orders[col]));
    }
  }
  // One more than the longest delay in the tables, 72 at 64x linear phase.
  EXPECT_EQ(LatencyAlignedBypass<float>().capacity(), 73u);
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
