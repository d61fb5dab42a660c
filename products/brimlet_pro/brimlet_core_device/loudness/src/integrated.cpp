#include "loudness/integrated.h"

#include <algorithm>
#include <cmath>

namespace brimlet_core_device::loudness {
namespace {
constexpr double kOffset = -0.691;
constexpr double kAbsoluteGate = -70.0;
constexpr double kBinWidth = 0.01;
}  // namespace

IntegratedLoudness::IntegratedLoudness() : bins_(kBinCount) {}

void IntegratedLoudness::reset() {
  std::fill(bins_.begin(), bins_.end(), Bin{});
  block_count_ = 0;
}

void IntegratedLoudness::add_block(double mean_square) {
  ++block_count_;
  const double level = 10.0 * std::log10(mean_square) + kOffset;
  // A block of exactly -70 LUFS is gated out too; NaN never passes the comparison.
  if (!(level > kAbsoluteGate)) return;
  const double position = std::floor((level - kAbsoluteGate) / kBinWidth);
  const std::size_t bin =
      position >= static_cast<double>(kBinCount - 1) ? kBinCount - 1
                                                     : static_cast<std::size_t>(position);
  bins_[bin].count += 1;
  bins_[bin].energy += mean_square;
}

LoudnessReading IntegratedLoudness::reading() const {
  if (block_count_ == 0) return LoudnessReading::unmeasured();
  std::uint64_t count = 0;
  double energy = 0.0;
  for (const Bin& b : bins_) {
    count += b.count;
    energy += b.energy;
  }
  if (count == 0) return LoudnessReading::no_gated_audio();

  const double relative_gate =
      10.0 * std::log10(energy / static_cast<double>(count)) + kOffset - 10.0;
  const double first = std::ceil((relative_gate - kAbsoluteGate) / kBinWidth - 0.5);
  const std::size_t d = static_cast<std::size_t>(
      std::clamp(first, 0.0, static_cast<double>(kBinCount - 1)));
  std::uint64_t gated_count = 0;
  double gated_energy = 0.0;
  for (std::size_t i = d; i < kBinCount; ++i) {
    gated_count += bins_[i].count;
    gated_energy += bins_[i].energy;
  }
  const double n = static_cast<double>(std::max<std::uint64_t>(gated_count, 1));
  return LoudnessReading::lufs(static_cast<float>(10.0 * std::log10(gated_energy / n) + kOffset));
}

}  // namespace brimlet_core_device::loudness
