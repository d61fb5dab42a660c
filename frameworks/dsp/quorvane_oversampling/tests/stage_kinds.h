// Every stage type of the framework, buildable in both sample widths, for tests that hold for
// all of them.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorvane_oversampling/design.h"
#include "quorvane_oversampling/fir.h"
#include "quorvane_oversampling/iir.h"

namespace quorvane_oversampling::testing_kinds {

enum class StageKind { kPolyphasePlain, kPolyphaseCompensated, kHalfBand15, kHalfBand23,
                       kHalfBand47, kAllpass6, kAllpass8, kAllpass10, kAllpass12 };

inline const std::vector<StageKind> kAllKinds = {
    StageKind::kPolyphasePlain, StageKind::kPolyphaseCompensated, StageKind::kHalfBand15,
    StageKind::kHalfBand23,     StageKind::kHalfBand47,           StageKind::kAllpass6,
    StageKind::kAllpass8,       StageKind::kAllpass10,            StageKind::kAllpass12};

inline std::string kind_name(StageKind k) {
  const char* names[] = {"PolyphasePlain", "PolyphaseCompensated", "HalfBand15", "HalfBand23",
                         "HalfBand47",     "Allpass6",             "Allpass8",   "Allpass10",
                         "Allpass12"};
  return names[static_cast<int>(k)];
}

template <class T>
std::unique_ptr<OversamplingStage<T>> make_stage(
    StageKind k, quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set()) {
  const auto& designs = FIR_PROTOTYPE.get();
  switch (k) {
    case StageKind::kPolyphasePlain:
      return std::make_unique<PolyphaseFir<T>>(designs.prototype, designs.prototype, set);
    case StageKind::kPolyphaseCompensated:
      return std::make_unique<PolyphaseFir<T>>(designs.prototype, designs.compensated[1], set);
    case StageKind::kHalfBand15:
      return std::make_unique<HalfBandFir<T, 15>>(design_halfband(15, 75), set);
    case StageKind::kHalfBand23:
      return std::make_unique<HalfBandFir<T, 23>>(design_halfband(23, 95), set);
    case StageKind::kHalfBand47:
      return std::make_unique<HalfBandFir<T, 47>>(design_halfband(47, 135), set);
    case StageKind::kAllpass6:
      return make_allpass_halfband<T>(6, set);
    case StageKind::kAllpass8:
      return make_allpass_halfband<T>(8, set);
    case StageKind::kAllpass10:
      return make_allpass_halfband<T>(10, set);
    case StageKind::kAllpass12:
      return make_allpass_halfband<T>(12, set);
  }
  return nullptr;
}

// A deterministic broadband test signal.
template <class T>
std::vector<T> test_signal(std::size_t n, unsigned seed = 1) {
  std::vector<T> v(n);
  uint32_t s = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const double noise = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
    v[i] = static_cast<T>(0.5 * std::sin(0.05 * static_cast<double>(i)) + noise);
  }
  return v;
}

}  // namespace quorvane_oversampling::testing_kinds
