#include "quorvane_oversampling/iir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "quorvane_oversampling/iir_design.h"
#include "stage_kinds.h"

namespace quorvane_oversampling {
namespace {

TEST(IirDesign, CoefficientsForOrderSix) {
  EXPECT_THAT(coefs_transition(6, 0.0246851),
              ::testing::Pointwise(::testing::DoubleNear(1e-7),
                                   std::vector<double>{0.0869289, 0.2950582, 0.5248940, 0.7137337,
                                                       0.8508014, 0.9533345}));
}

TEST(IirDesign, PhaseDelay) {
  for (double f : {0.0, 0.1, 0.3, 0.49}) EXPECT_DOUBLE_EQ(phase_delay({}, f), 0.5) << f;
  const std::vector<double> c{0.2, 0.6, 0.4};
  const auto branch = [](double v) { return 2 * (1 - v) / (1 + v); };
  EXPECT_DOUBLE_EQ(phase_delay(c, 0.0), (branch(0.2) + branch(0.4) + 1 + branch(0.6)) / 2);
  // Approaching zero frequency the phase delay tends to its value at zero.
  EXPECT_NEAR(phase_delay(c, 1e-6), phase_delay(c, 0.0), 1e-6);
}

TEST(Iir, LatencyAtTwiceTheRate) {
  struct Case {
    uint32_t order;
    double latency;
  };
  for (Case c : {Case{6, 2.0000005}, Case{8, 2.9999996}, Case{10, 4.0000012}, Case{12, 4.9999991}}) {
    auto stage = make_allpass_halfband<double>(c.order);
    ASSERT_NE(stage, nullptr);
    EXPECT_NEAR(stage->latency(2), c.latency, 1e-7) << c.order;
    EXPECT_EQ(stage->state_len(), 2 * (2 + c.order)) << c.order;
  }
  EXPECT_EQ(make_allpass_halfband<float>(7), nullptr);
}

// H(z) = 1/2 (A0(z^2) + z^-1 A1(z^2)) at the higher rate, each section (c + z^-2)/(1 + c z^-2).
std::vector<double> reference_halfband(const std::vector<double>& coefs,
                                       const std::vector<double>& x) {
  auto branch = [&](int b, std::vector<double> u) {
    for (std::size_t i = b; i < coefs.size(); i += 2) {
      std::vector<double> v(u.size(), 0.0);
      for (std::size_t n = 0; n < u.size(); ++n) {
        const double u2 = n >= 2 ? u[n - 2] : 0.0;
        const double v2 = n >= 2 ? v[n - 2] : 0.0;
        v[n] = coefs[i] * (u[n] - v2) + u2;
      }
      u = v;
    }
    return u;
  };
  const auto a0 = branch(0, x);
  const auto a1 = branch(1, x);
  std::vector<double> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) y[n] = 0.5 * (a0[n] + (n >= 1 ? a1[n - 1] : 0.0));
  return y;
}

TEST(Iir, StagesRealiseTheHalfBand) {
  for (uint32_t order : {6u, 8u, 10u, 12u}) {
    auto stage = make_allpass_halfband<double>(order);
    const auto coefs = coefs_transition(order, *iir_transition_band(order));
    const auto x = testing_kinds::test_signal<double>(200);
    // Up: zero insertion, then 2H.
    std::vector<double> stuffed(400, 0.0), up(400);
    for (std::size_t i = 0; i < x.size(); ++i) stuffed[2 * i] = x[i];
    stage->upsample(x, up);
    const auto up_ref = reference_halfband(coefs, stuffed);
    for (std::size_t i = 0; i < up.size(); ++i) ASSERT_NEAR(up[i], 2 * up_ref[i], 1e-12) << i;
    // Down: H's output at odd input indices.
    const auto x2 = testing_kinds::test_signal<double>(400, 5);
    std::vector<double> down(200);
    stage->downsample(x2, down);
    const auto down_ref = reference_halfband(coefs, x2);
    for (std::size_t n = 0; n < down.size(); ++n) ASSERT_NEAR(down[n], down_ref[2 * n + 1], 1e-12);
  }
}

TEST(IirDeath, InvalidDesignInputsStop) {
  EXPECT_DEATH(phase_delay({}, 0.5), "Frequency must be in range \\[0, 0.5\\)");
  EXPECT_DEATH(phase_delay({}, -0.1), "Frequency must be in range \\[0, 0.5\\)");
  EXPECT_DEATH(phase_delay({}, std::nan("")), "Frequency must be in range \\[0, 0.5\\)");
  EXPECT_DEATH(coefs_transition(0, 0.1), "assertion failed: n_coefs > 0");
  EXPECT_DEATH(coefs_transition(6, 0.0), "assertion failed: transition > 0.0");
  EXPECT_DEATH(coefs_transition(6, 0.5), "assertion failed: transition < 0.5");
}

}  // namespace
}  // namespace quorvane_oversampling
