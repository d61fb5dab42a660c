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
  groups_.fill(Bin{});
  total_ = Bin{};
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
  const Bin block{1, mean_square};
  bins_[bin] += block;
  groups_[bin / kGroupSize] += block;
  total_ += block;
}

LoudnessReading IntegratedLoudness::reading() const {
  if (block_count_ == 0) return LoudnessReading::unmeasured();
  if (total_.count == 0) return LoudnessReading::no_gated_audio();

  const double relative_gate =
      10.0 * std::log10(total_.energy / static_cast<double>(total_.count)) + kOffset - 10.0;
  const double first = std::ceil((relative_gate - kAbsoluteGate) / kBinWidth - 0.5);
  const std::size_t d = static_cast<std::size_t>(
      std::clamp(first, 0.0, static_cast<double>(kBinCount - 1)));
  // The bins from the gate up: those of the gate's own group one by one, then whole groups.
  const std::size_t group = d / kGroupSize;
  Bin gated;
  for (std::size_t i = d; i < (group + 1) * kGroupSize; ++i) gated += bins_[i];
  for (std::size_t g = group + 1; g < groups_.size(); ++g) gated += groups_[g];
  const double n = static_cast<double>(std::max<std::uint64_t>(gated.count, 1));
  return LoudnessReading::lufs(static_cast<float>(10.0 * std::log10(gated.energy / n) + kOffset));
}

}  // namespace brimlet_core_device::loudness
