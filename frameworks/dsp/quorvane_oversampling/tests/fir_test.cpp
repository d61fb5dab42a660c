#include "quorvane_oversampling/fir.h"

#include <gtest/gtest.h>

#include "quorvane_oversampling/design.h"
#include "stage_kinds.h"

namespace quorvane_oversampling {
namespace {

// Full half-band impulse response from the stored values: centre 0.5, c_k / 2 at odd k.
std::vector<double> full_halfband(const std::vector<double>& stored) {
  const std::size_t m = 2 * stored.size() - 1;
  std::vector<double> h(2 * m + 1, 0.0);
  h[m] = 0.5;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const std::size_t k = m - 2 * i;
    h[m - k] = h[m + k] = stored[i] / 2;
  }
  return h;
}

// Reference forms: zero insertion and filtering with 2h; filtering with h and keeping the
// outputs at even input indices.
std::vector<double> reference_up(const std::vector<double>& h, const std::vector<double>& x) {
  std::vector<double> y(2 * x.size(), 0.0);
  for (std::size_t n = 0; n < y.size(); ++n) {
    for (std::size_t k = 0; k < h.size() && k <= n; ++k) {
      if ((n - k) % 2 == 0) y[n] += 2 * h[k] * x[(n - k) / 2];
    }
  }
  return y;
}
std::vector<double> reference_down(const std::vector<double>& h, const std::vector<double>& x) {
  std::vector<double> y(x.size() / 2, 0.0);
  for (std::size_t j = 0; j < y.size(); ++j) {
    for (std::size_t k = 0; k < h.size() && k <= 2 * j; ++k) y[j] += h[k] * x[2 * j - k];
  }
  return y;
}

template <class Stage>
void expect_matches_reference(Stage& stage, const std::vector<double>& h_up,
                              const std::vector<double>& h_down) {
  const auto x = testing_kinds::test_signal<double>(300);
  const auto x2 = testing_kinds::test_signal<double>(600, 3);
  std::vector<double> up(600), down(300);
  stage.upsample(x, up);
  stage.downsample(x2, down);
  const auto up_ref = reference_up(h_up, x);
  const auto down_ref = reference_down(h_down, x2);
  for (std::size_t i = 0; i < up.size(); ++i) ASSERT_NEAR(up[i], up_ref[i], 1e-13) << i;
  for (std::size_t i = 0; i < down.size(); ++i) ASSERT_NEAR(down[i], down_ref[i], 1e-13) << i;
}

TEST(Fir, StagesRealiseTheirFilters) {
  const auto& designs = FIR_PROTOTYPE.get();
  // An asymmetric down-sampling set checks the phase split without folding.
  PolyphaseFir<double> poly(designs.prototype, designs.compensated[3]);
  expect_matches_reference(poly, designs.prototype, designs.compensated[3]);
  const auto c15 = design_halfband(15, 75);
  HalfBandFir<double, 15> hb15(c15);
  expect_matches_reference(hb15, full_halfband(c15), full_halfband(c15));
  const auto c23 = design_halfband(23, 95);
  HalfBandFir<double, 23> hb23(c23);
  expect_matches_reference(hb23, full_halfband(c23), full_halfband(c23));
  const auto c47 = design_halfband(47, 135);
  HalfBandFir<double, 47> hb47(c47);
  expect_matches_reference(hb47, full_halfband(c47), full_halfband(c47));
}

TEST(Fir, HalfBandImpulse) {
  const auto c = design_halfband(15, 75);  // c7, c5, c3, c1
  HalfBandFir<double, 15> stage(c);
  std::vector<double> impulse(10, 0.0), up(20);
  impulse[0] = 1.0;
  stage.upsample(impulse, up);
  EXPECT_EQ(up[7], 1.0);
  // Interpolated outputs 2n carry c7, c5, c3, c1, c1, c3, c5, c7 for n = 0..7.
  const double expected[8] = {c[0], c[1], c[2], c[3], c[3], c[2], c[1], c[0]};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(up[2 * n], expected[n]) << n;
  for (int n = 0; n < 10; ++n) {
    if (n != 3) {
      EXPECT_EQ(up[2 * n + 1], 0.0) << n;
    }
  }
  // Down: an impulse at input 2j - 7 comes out as 0.5 at output j.
  HalfBandFir<double, 15> down_stage(c);
  std::vector<double> in(40, 0.0), down(20);
  in[2 * 5 - 7] = 1.0;
  down_stage.downsample(in, down);
  EXPECT_EQ(down[5], 0.5);
}

TEST(Fir, StateLengthsAndLatencies) {
  const auto& designs = FIR_PROTOTYPE.get();
  PolyphaseFir<float> poly(designs.prototype, designs.compensated[0]);
  EXPECT_EQ(poly.state_len(), 159u);
  EXPECT_EQ(poly.latency(2), 53.0);
  EXPECT_EQ((HalfBandFir<float, 15>(design_halfband(15, 75)).state_len()), 18u);
  EXPECT_EQ((HalfBandFir<float, 23>(design_halfband(23, 95)).state_len()), 28u);
  EXPECT_EQ((HalfBandFir<float, 47>(design_halfband(47, 135)).state_len()), 58u);
  EXPECT_EQ((HalfBandFir<double, 23>(design_halfband(23, 95)).latency(4)), 5.5);
  EXPECT_EQ((HalfBandFir<double, 47>(design_halfband(47, 135)).latency(8)), 5.75);
  // A short odd set: halving is done on the tap count before the division.
  const std::vector<double> three{0.25, 0.5, 0.25};
  EXPECT_EQ(PolyphaseFir<double>(three, designs.prototype).latency(4), 0.25 + 53.0 / 4);
}

TEST(FirDeath, EvenCoefficientSetStops) {
  const std::vector<double> even(106, 0.01);
  const auto& p = FIR_PROTOTYPE->prototype;
  EXPECT_DEATH(PolyphaseFir<double>(even, p), "assertion failed: coefficients.len\\(\\) % 2 == 1");
  EXPECT_DEATH(PolyphaseFir<float>(p, even), "assertion failed: coefficients.len\\(\\) % 2 == 1");
}

}  // namespace
}  // namespace quorvane_oversampling
