#include "metering_stages/linear_ramp.h"

#include <algorithm>
#include <cmath>

namespace brimlet_core_device::metering_stages {

void LinearRamp::snap(double value) {
  current_ = target_ = value;
  step_ = 0.0;
  remaining_ = 0;
}

void LinearRamp::set_target(double value, std::uint64_t ramp_length) {
  // Written so that a NaN difference counts as a change.
  if (std::fabs(value - target_) < 0x1p-52) return;
  target_ = value;
  if (ramp_length >= 2) {
    step_ = (value - current_) / static_cast<double>(ramp_length);
    remaining_ = ramp_length;
  } else {
    current_ = value;
    step_ = 0.0;
    remaining_ = 0;
  }
}

double LinearRamp::next() {
  if (remaining_ > 0) {
    current_ += step_;
    if (--remaining_ == 0) {
      current_ = target_;  // land exactly, whatever the rounding of the steps
      step_ = 0.0;
    }
  }
  return current_;
}

void LinearRamp::fill_raw(std::span<double> out) {
  std::size_t i = 0;
  for (; i < out.size() && remaining_ > 0; ++i) out[i] = next();
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), current_);
}

}  // namespace brimlet_core_device::metering_stages
