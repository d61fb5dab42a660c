/*
 * Checks the cascades of 2x stages end to end: stated latencies against a table and against a real
 * sine, buffer use, independence from block sizes, moving history between float and double, and
 * freedom from allocation. It also covers the deferred clearing of the chain sets and the fatal
 * stops on bad construction. Chains hold the filter history while a Cascade holds the sample
 * buffers, so tests that compare runs build a new chain for each run.
 */
#include "quorvane_oversampling/cascade.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorvane_oversampling/iir_bank.h"
#include "stage_kinds.h"
#include "test_support/alloc_counter.h"

namespace quorvane_oversampling {
namespace {

TEST(CascadeLatency, Table) {
  // Rows: stages 1..6; columns: linear phase, then minimum phase orders 6, 8, 10, 12.
  const double table[6][5] = {
      {53, 2.0000005, 2.9999996, 4.0000012, 4.9999991},
      {58.5, 2.9877507, 4.4831515, 5.9786178, 7.4741135},
      {60.25, 3.4801222, 5.2226588, 6.9652999, 8.7079909},
      {61.125, 3.7261209, 5.5921550, 7.4583140, 9.3245338},
      {61.5625, 3.8490968, 5.7768710, 7.7047803, 9.6327559},
      {71.78125, 3.9105819, 5.8692249, 7.8280084, 9.7868608},
  };
  const uint32_t orders[4] = {6, 8, 10, 12};
  for (unsigned s = 1; s <= 6; ++s) {
    // Linear phase is exact: 53 plus 2M / 2^(j+1) over the half-band stages.
    EXPECT_EQ(*cascade_latency(false, 7, s), table[s - 1][0]) << s;
    // The minimum-phase entries are rounded to seven decimals, so they may be off by up to half a
    // unit in the last one, 5e-8.
    for (int o = 0; o < 4; ++o) {
      EXPECT_NEAR(*cascade_latency(true, orders[o], s), table[s - 1][o + 1], 5e-8)
          << s << " " << orders[o];
    }
  }
  EXPECT_EQ(cascade_latency(true, 9, 2), std::nullopt);
  const double none_linear = *cascade_latency(false, 0, 0);
  const double none_minimum = *cascade_latency(true, 6, 0);
  EXPECT_EQ(none_linear, 0.0);
  // With no stages the latency is negative zero, which compares equal to 0.0, so the sign needs a
  // check of its own.
  EXPECT_TRUE(std::signbit(none_linear));
  EXPECT_TRUE(std::signbit(none_minimum));
}

TEST(CascadeLatency, CompensatedReportsThePlainLatency) {
  for (unsigned n = 1; n <= 6; ++n) {
    auto plain = build_fir_cascade<double>(n, true);
    auto compensated = build_fir_cascade<double>(n, false);
    ASSERT_EQ(plain.size(), n);
    for (unsigned i = 0; i < n; ++i) {
      // Stage i runs at 2^(i+1) times the base rate, so the factors are 2, 4, 8 and so on.
      EXPECT_EQ(plain[i]->latency(2u << i), compensated[i]->latency(2u << i));
    }
  }
}

TEST(Cascade, BuildersShapes) {
  // Asking for no stages differs by kind: the FIR builder still returns one stage, the IIR builder
  // an empty chain. An unsupported IIR order such as 7 gives an empty optional instead.
  EXPECT_EQ(build_fir_cascade<float>(0, true).size(), 1u);
  EXPECT_EQ(build_fir_cascade<float>(6, false).size(), 6u);
  ASSERT_TRUE(build_iir_cascade<float>(8, 0).has_value());
  EXPECT_TRUE(build_iir_cascade<float>(8, 0)->empty());
  EXPECT_EQ(build_iir_cascade<double>(12, 3)->size(), 3u);
  EXPECT_FALSE(build_iir_cascade<double>(7, 3).has_value());
}

TEST(Cascade, PingPongsBetweenItsBuffers) {
  auto chain = build_fir_cascade<float>(6, true);
  Cascade<float> cascade(100, 64);
  EXPECT_EQ(cascade.capacity(), 6400u);
  cascade.load(testing_kinds::test_signal<float>(100));
  cascade.upsample(chain, 6);
  EXPECT_EQ(cascade.output().size(), 6400u);
  // Each stage reads one buffer and writes the other, so an even number of stages ends in the
  // first buffer and an odd number, as with 5 below, in the second.
  EXPECT_TRUE(cascade.current_is_first());
  cascade.downsample(chain, 6);
  EXPECT_EQ(cascade.output().size(), 100u);
  EXPECT_TRUE(cascade.current_is_first());

  cascade.input_mut(100);
  cascade.upsample(chain, 5);
  EXPECT_EQ(cascade.output().size(), 3200u);
  EXPECT_FALSE(cascade.current_is_first());

  // An odd length halves downwards.
  cascade.input_mut(101);
  // 101 samples give 50 outputs; the last input has no partner and is dropped.
  cascade.downsample(chain, 1);
  EXPECT_EQ(cascade.output().size(), 50u);
}

// A sine through up and down comes back delayed by the stated latency (possibly fractional).
struct SineCase {
  bool minimum_phase;
  uint32_t order;
  unsigned stages;
  double frequency_hz;
  double sample_rate;
  // Largest absolute error allowed in any compared sample.
  double tolerance;
};

TEST(Cascade, SineComesBackDelayedByTheLatency) {
  // Minimum-phase latency is the phase delay at 4 kHz relative to 44.1 kHz, so it is measured
  // there; linear phase is checked at 1 kHz at 48 kHz.
  const SineCase cases[] = {
      {false, 8, 1, 1000, 48000, 1e-4}, {false, 8, 2, 1000, 48000, 1e-4},
      {false, 8, 4, 1000, 48000, 1e-4}, {false, 8, 6, 1000, 48000, 1e-4},
      {true, 6, 1, 4000, 44100, 1e-4},  {true, 12, 4, 4000, 44100, 1e-4},
  };
  // build_fir_cascade takes no order, so in the linear-phase rows the order only reaches
  // cascade_latency.
  for (const SineCase& c : cases) {
    auto chain = c.minimum_phase ? *build_iir_cascade<double>(c.order, c.stages)
                                 : build_fir_cascade<double>(c.stages, true);
    const double latency = *cascade_latency(c.minimum_phase, c.order, c.stages);
    // Phase advance of the sine per base-rate sample, in radians.
    const double w = 2 * M_PI * c.frequency_hz / c.sample_rate;
    Cascade<double> cascade(256, 64);
    double worst = 0.0;
    for (int block = 0; block < 40; ++block) {
      auto in = cascade.input_mut(256);
      // The phase counts from the first block, so the sine stays continuous across blocks, just as
      // the chain's history does.
      for (int i = 0; i < 256; ++i) in[i] = std::sin(w * (block * 256 + i));
      cascade.upsample(chain, c.stages);
      cascade.downsample(chain, c.stages);
      // The first 20 blocks, 5120 samples, still run through the chain but are not compared.
      if (block < 20) continue;  // let the filters settle
      auto out = cascade.output();
      for (int i = 0; i < 256; ++i) {
        worst = std::max(worst, std::abs(out[i] - std::sin(w * (block * 256 + i - latency))));
      }
    }
    EXPECT_LT(worst, c.tolerance) << c.minimum_phase << " " << c.order << " " << c.stages;
  }
}

// Feeds `in` through the chain in blocks whose lengths cycle through `blocks`, and joins the
// outputs. The last block is cut to what remains: 1000 samples in blocks of 127 make seven full
// blocks and one of 111. Lengths must be above zero, or the loop would not advance, and at most
// 1000 to fit the cascade.
template <class T>
std::vector<T> run_blocks(StageChain<T>& chain, unsigned n, const std::vector<T>& in,
                          std::initializer_list<std::size_t> blocks) {
  Cascade<T> cascade(1000, 64);
  std::vector<T> out;
  std::size_t pos = 0;
  auto it = blocks.begin();
  while (pos < in.size()) {
    const std::size_t len = std::min(*it, in.size() - pos);
    cascade.load(std::span<const T>(in).subspan(pos, len));
    cascade.upsample(chain, n);
    // The function keeps no state, so it cannot itself make the result depend on the split.
    for (T& v : cascade.output()) v = std::tanh(v * T(1.5));  // something nonlinear in between
    cascade.downsample(chain, n);
    out.insert(out.end(), cascade.output().begin(), cascade.output().end());
    pos += len;
    if (++it == blocks.end()) it = blocks.begin();
  }
  return out;
}

TEST(Cascade, OutputDoesNotDependOnBlockSplit) {
  const auto in = testing_kinds::test_signal<float>(1000);
  for (bool minimum_phase : {false, true}) {
    auto make = [&] {
      return minimum_phase ? *build_iir_cascade<float>(10, 4) : build_fir_cascade<float>(4, false);
    };
    // Each run needs a chain of its own, as history left by an earlier run would change the first
    // outputs.
    auto whole_chain = make();
    const auto whole = run_blocks(whole_chain, 4, in, {1000});
    // The lengths cover single samples, both sides of 128, and one that leaves a shorter second
    // block (615, then 385).
    for (auto blocks : {std::initializer_list<std::size_t>{1}, {127}, {128}, {129}, {615}}) {
      auto chain = make();
      // Exact equality: the split may not change even the rounding.
      EXPECT_EQ(run_blocks(chain, 4, in, blocks), whole) << minimum_phase << *blocks.begin();
    }
  }
}

TEST(Cascade, StateCopyContinuesTheSignalInTheOtherWidth) {
  const auto in = testing_kinds::test_signal<double>(512);
  for (bool minimum_phase : {false, true}) {
    auto wide = minimum_phase ? *build_iir_cascade<double>(8, 3) : build_fir_cascade<double>(3, true);
    auto narrow = minimum_phase ? *build_iir_cascade<float>(8, 3) : build_fir_cascade<float>(3, true);
    Cascade<double> cw(256, 8);
    Cascade<float> cn(256, 8);
    cw.load(std::span(in).first(256));
    cw.upsample(wide, 3);
    cw.downsample(wide, 3);
    // This has to happen between the two halves. The narrow chain never sees the first half, so it
    // can match only through the copied history; copying after the next wide run would put it 256
    // samples ahead.
    copy_stage_state(narrow, wide);
    cw.load(std::span(in).subspan(256));
    cw.upsample(wide, 3);
    cw.downsample(wide, 3);
    const std::vector<float> second(in.begin() + 256, in.end());
    cn.load(second);
    cn.upsample(narrow, 3);
    cn.downsample(narrow, 3);
    for (std::size_t i = 0; i < 256; ++i) {
      // The tolerance leaves room for float rounding in the samples, coefficients and history.
      ASSERT_NEAR(cn.output()[i], cw.output()[i], 5e-6) << minimum_phase << " " << i;
    }
  }
}

TEST(Cascade, RunningAllocatesNothing) {
  auto fir = build_fir_cascade<float>(6, false);
  auto iir = *build_iir_cascade<double>(12, 6);
  Cascade<float> cf(512, 64);
  Cascade<double> cd(512, 64);
  const auto in_f = testing_kinds::test_signal<float>(512);
  const auto in_d = testing_kinds::test_signal<double>(512);
  // Opened after the chains, buffers and signals exist, so only loading, running and resetting are
  // counted.
  test_support::AllocationScope scope;
  cf.load(in_f);
  cf.upsample(fir, 6);
  cf.downsample(fir, 6);
  cd.load(in_d);
  cd.upsample(iir, 6);
  cd.downsample(iir, 6);
  reset_stages(fir);
  EXPECT_EQ(scope.count(), 0u);
}

TEST(IirBank, FindsChainsByOrder) {
  const uint32_t orders[] = {6, 8, 10, 12};
  IirBank<float> bank(orders, 6);
  ASSERT_NE(bank.cascade(10, 1), nullptr);
  EXPECT_EQ(bank.cascade(10, 1)->size(), 6u);
  EXPECT_NE(bank.cascade(10, 0), bank.cascade(10, 1));
  EXPECT_EQ(bank.cascade(7, 0), nullptr);
  // Reset clears every chain.
  std::vector<float> in(8, 1.0f), out(16);
  (*bank.cascade(12, 0))[0]->upsample(in, out);
  bank.reset();
  // Value 0 is the last input of the up-sampling half's first branch, which was 1 after the run
  // above, so zero here shows that the reset reached it.
  EXPECT_EQ((*bank.cascade(12, 0))[0]->get_state(0), 0.0);
}

// A chain marked to be cleared keeps its history until it is asked for to run, and is cleared
// then; the chains not asked for keep theirs.
TEST(IirBank, MarkedChainsAreClearedWhenNextAskedFor) {
  const uint32_t orders[] = {6, 8, 10, 12};
  IirBank<float> iir(orders, 2);
  FirCascadeSet<float> fir(2);
  std::vector<float> in(8, 1.0f), out(16);
  // The first stage's history, summed over its values.
  const auto history = [](const StageChain<float>& chain) {
    double sum = 0.0;
    // Magnitudes are summed so that values of opposite sign cannot cancel to zero.
    for (std::size_t i = 0; i < chain[0]->state_len(); ++i) sum += std::abs(chain[0]->get_state(i));
    return sum;
  };
  // Gives a history to both channels of every chain the checks below look at, so that a later zero
  // can only come from clearing.
  for (std::size_t ch = 0; ch < 2; ++ch) {
    (*iir.cascade(8, ch))[0]->upsample(in, out);
    (*iir.cascade(12, ch))[0]->upsample(in, out);
    fir.chain(false, ch)[0]->upsample(in, out);
    fir.chain(true, ch)[0]->upsample(in, out);
  }
  iir.clear_before_use();
  fir.clear_before_use();
  // entries() reads a chain without asking for it, so the mark stays; cascade() would clear it.
  // Entries keep the order of `orders`: index 1 is order 8, index 3 is order 12.
  EXPECT_NE(history(iir.entries()[1].chains[0]), 0.0) << "cleared before it was asked for";
  EXPECT_EQ(history(*iir.cascade(8, 0)), 0.0);
  EXPECT_NE(history(iir.entries()[1].chains[1]), 0.0);
  EXPECT_NE(history(iir.entries()[3].chains[0]), 0.0);
  EXPECT_NE(history(fir.chains()[2]), 0.0);
  EXPECT_EQ(history(fir.chain(false, 0)), 0.0);
  // These chains have not been asked for since the marking.
  EXPECT_NE(history(fir.chains()[0]), 0.0);
  EXPECT_NE(history(fir.chains()[3]), 0.0);
  // Asked for again after it ran, it is not cleared a second time.
  (*iir.cascade(8, 0))[0]->upsample(in, out);
  // The first lookup after the marking dropped the mark, so neither this lookup nor the one before
  // the run clears anything.
  EXPECT_NE(history(*iir.cascade(8, 0)), 0.0);
}

// EXPECT_DEATH runs the statement in a child process and matches its error output against a
// regular expression, hence the escaped parentheses.
TEST(CascadeDeath, InvalidConstructionStops) {
  for (std::size_t factor : {0u, 3u, 48u}) {
    EXPECT_DEATH(Cascade<float>(16, factor), "assertion failed: max_factor.is_power_of_two\\(\\)");
  }
  // 2^62 times 64 is 2^68, more than a 64-bit size can hold.
  EXPECT_DEATH(Cascade<float>(std::size_t{1} << 62, 64), "oversampling capacity overflow");
  EXPECT_DEATH(IirBank<float>::for_order(9, 2), "supported IIR order");
}

}  // namespace
}  // namespace quorvane_oversampling
