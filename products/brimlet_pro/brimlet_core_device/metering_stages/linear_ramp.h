// A value that moves to a new target in equal steps over a fixed number of samples; the
// monitor stage's listening weights and loudness-match gain. Audio thread only.
#pragma once

#include <cstdint>
#include <span>

namespace brimlet_core_device::metering_stages {

class LinearRamp {
 public:
  explicit LinearRamp(double value = 0.0) : current_(value), target_(value) {}

  void snap(double value);
  // A target closer than 2^-52 to the previous target changes nothing; any other restarts a
  // full-length ramp from the current value.
  void set_target(double value, std::uint64_t ramp_length);
  double next();
  // Writes the next samples' values unchanged.
  void fill_raw(std::span<double> out);

  double current() const { return current_; }
  double target() const { return target_; }
  bool ramping() const { return remaining_ > 0; }

 private:
  double current_;
  double target_;
  double step_ = 0.0;
  std::uint64_t remaining_ = 0;
};

}  // namespace brimlet_core_device::metering_stages
