#include "quorvane_oversampling/design.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace quorvane_oversampling {
namespace {

TEST(Design, BesselI0) {
  EXPECT_EQ(bessel_i0(0.0), 1.0);
  // Reference values of I0.
  EXPECT_NEAR(bessel_i0(1.0), 1.2660658777520082, 1e-15);
  EXPECT_NEAR(bessel_i0(10.0), 2815.716628466254, 1e-9);
}

TEST(Design, KaiserBetaForTheAttenuationsInUse) {
  struct Case {
    double db;
    double beta;
  };
  for (Case c : {Case{75, 7.30626}, Case{95, 9.51026}, Case{100, 10.06126}, Case{135, 13.91826},
                 Case{21, 0.0}, Case{10, 0.0}}) {
    EXPECT_NEAR(kaiser_beta(c.db), c.beta, 1e-9) << c.db;
  }
  // Middle branch, continuous at 50 dB with the upper one within the formula's rounding.
  EXPECT_NEAR(kaiser_beta(50.0), 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0, 1e-12);
}

TEST(Design, GaussLegendreIsExactForPolynomialsAndAccurateForCosine) {
  EXPECT_NEAR(gauss_legendre_integrate([](double x) { return x * x * x; }, -1.0, 2.0), 3.75, 1e-13);
  EXPECT_NEAR(gauss_legendre_integrate([](double x) { return std::cos(x); }, 0.0, 3.0),
              std::sin(3.0), 1e-14);
}

TEST(Design, PrototypeShape) {
  const auto& p = FIR_PROTOTYPE->prototype;
  ASSERT_EQ(p.size(), 107u);
  EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1.0, 1e-12);
  for (std::size_t n = 0; n < p.size(); ++n) EXPECT_DOUBLE_EQ(p[n], p[106 - n]) << n;
  EXPECT_NEAR(p[53], 0.4649997, 1e-6);
  EXPECT_NEAR(p[0], 1.8e-6, 0.2e-6);
}

TEST(Design, CompensatedEntriesAreShiftedByOneOverTheFactor) {
  const auto& set = FIR_PROTOTYPE.get();
  for (const auto& c : set.compensated) {
    ASSERT_EQ(c.size(), 107u);
    EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0), 1.0, 1e-12);
  }
  // F = 2 moves the centre half a sample earlier: symmetric about 52.5.
  const auto& c2 = set.compensated[0];
  for (std::size_t n = 0; n < 106; ++n) EXPECT_NEAR(c2[n], c2[105 - n], 1e-15) << n;
  EXPECT_NEAR(c2[52], c2[53], 1e-15);
  // Across the passband each entry undoes a two-point average at its factor (within 0.005 dB),
  // while the plain prototype stays flat.
  auto gain = [](const std::vector<double>& h, double f) {
    double re = 0, im = 0;
    for (std::size_t n = 0; n < h.size(); ++n) {
      re += h[n] * std::cos(2 * M_PI * f * n);
      im += h[n] * std::sin(2 * M_PI * f * n);
    }
    return std::hypot(re, im);
  };
  for (double f : {0.05, 0.1, 0.19}) {  // cycles per sample of the doubled rate
    for (int i = 1; i <= 6; ++i) {
      const double factor = std::ldexp(1.0, i);
      EXPECT_NEAR(gain(set.compensated[i - 1], f) * std::cos(2 * M_PI * f / factor), 1.0, 6e-4)
          << f << " " << factor;
    }
    EXPECT_NEAR(gain(set.prototype, f), 1.0, 1e-5);
  }
  EXPECT_GT(gain(set.compensated[0], 0.19), 1.15);
}

TEST(Design, PrototypeStopbandReachesMinus100Db) {
  const auto& p = FIR_PROTOTYPE->prototype;
  double worst = 0.0;
  for (int i = 0; i <= 2000; ++i) {
    const double f = 0.2675 + (0.5 - 0.2675) * i / 2000.0;
    double re = 0, im = 0;
    for (std::size_t n = 0; n < p.size(); ++n) {
      re += p[n] * std::cos(2 * M_PI * f * n);
      im += p[n] * std::sin(2 * M_PI * f * n);
    }
    worst = std::max(worst, std::hypot(re, im));
  }
  EXPECT_LE(20 * std::log10(worst), -100.0);
}

TEST(Design, HalfbandValues) {
  EXPECT_THAT(design_halfband(15, 75),
              testing::Pointwise(testing::DoubleNear(1e-7),
                                 std::vector<double>{-0.00040607, 0.01713827, -0.11054817,
                                                     0.59381597}));
  const auto h23 = design_halfband(23, 95);
  EXPECT_THAT(h23, testing::Pointwise(testing::DoubleNear(1e-7),
                                      std::vector<double>{-0.0000327, 0.0016571, -0.0118270,
                                                          0.0478074, -0.1509497, 0.6133449}));
  for (auto [taps, db] : {std::pair{15, 75.0}, {15, 95.0}, {15, 100.0}, {23, 95.0}, {47, 135.0}}) {
    const auto v = design_halfband(taps, db);
    EXPECT_EQ(v.size(), static_cast<std::size_t>((taps + 1) / 4));
    EXPECT_NEAR(std::accumulate(v.begin(), v.end(), 0.0), 0.5, 1e-15);
  }
}

TEST(Design, HalfbandStageChoice) {
  struct Case {
    unsigned n, j;
    std::size_t state_len;  // 18, 28, 58 for 15, 23, 47 taps
    double latency_at_2;    // 2M / 2 = M
  };
  for (Case c : {Case{2, 1, 28, 11}, Case{3, 2, 18, 7}, Case{4, 3, 18, 7}, Case{5, 4, 18, 7},
                 Case{6, 1, 58, 23}, Case{6, 2, 58, 23}, Case{6, 3, 18, 7}, Case{6, 5, 18, 7}}) {
    auto stage = design_halfband_stage<double>(c.n, c.j);
    EXPECT_EQ(stage->state_len(), c.state_len) << c.n << "," << c.j;
    EXPECT_EQ(stage->latency(2), c.latency_at_2);
  }
  // Stage 3 of 4, 5 and 6 stages is the same 95 dB design; stage 2 of fewer stages is 75 dB.
  auto impulse_response = [](unsigned n, unsigned j) {
    auto s = design_halfband_stage<double>(n, j);
    std::vector<double> in(16, 0.0), out(32);
    in[0] = 1;
    s->upsample(in, out);
    return out;
  };
  EXPECT_EQ(impulse_response(6, 3), impulse_response(4, 3));
  EXPECT_EQ(impulse_response(5, 3), impulse_response(4, 3));
  EXPECT_NE(impulse_response(4, 2), impulse_response(4, 3));
  EXPECT_NE(impulse_response(5, 4), impulse_response(4, 3));
}

using DesignDeath = testing::Test;
TEST(DesignDeath, InvalidWindowedSincStops) {
  const char* text =
      "assertion failed: taps % 2 == 1 && cutoff > 0.0 && cutoff < 0.5 && attenuation_db > 0.0";
  EXPECT_DEATH(design_windowed_sinc(106, 0.2, 100, std::nullopt), text);
  EXPECT_DEATH(design_windowed_sinc(107, 0.0, 100, std::nullopt), text);
  EXPECT_DEATH(design_windowed_sinc(107, 0.5, 100, std::nullopt), text);
  EXPECT_DEATH(design_windowed_sinc(107, 0.2, 0, std::nullopt), text);
  EXPECT_DEATH(design_halfband(15, 0), "assertion failed: n > 0 && attenuation_db > 0.0");
}

}  // namespace
}  // namespace quorvane_oversampling
