// How far the wet signal is rebuilt from the plainly delayed input plus the oversampled clip
// residual (1) instead of the fully oversampled signal (0). Falls to 0 at once when the
// residual becomes unusable and rises to 1 over the smoothing length when it becomes usable,
// so a switch of phase mode never clicks. One per processor, shared by both chains; audio
// thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace brimlet_core_device::precision_processor {

class ResidualBlend {
 public:
  // Heads for 1 when the residual is usable, 0 otherwise, and writes the blend of the next
  // `out.size()` samples. The very first stretch starts at its target without a ramp.
  template <class S>
  void render(bool usable, uint64_t ramp_length, std::span<S> out);

  double current() const { return current_; }
  double target() const { return target_; }
  bool started() const { return started_; }

 private:
  double current_ = 0.0;
  double target_ = 0.0;
  double step_ = 0.0;
  uint64_t remaining_ = 0;
  bool started_ = false;
};

template <class S>
void ResidualBlend::render(bool usable, uint64_t ramp_length, std::span<S> out) {
  const double u = usable ? 1.0 : 0.0;
  if (u == 0.0 || !started_) {
    current_ = target_ = u;
    step_ = 0.0;
    remaining_ = 0;
  } else if (!(std::abs(u - target_) < 0x1p-52)) {
    target_ = u;
    if (ramp_length >= 2) {
      step_ = (u - current_) / static_cast<double>(ramp_length);
      remaining_ = ramp_length;
    } else {
      current_ = u;
      step_ = 0.0;
      remaining_ = 0;
    }
  }
  if (!out.empty()) started_ = true;
  for (S& value : out) {
    if (remaining_ > 0) {
      current_ += step_;
      if (--remaining_ == 0) {
        current_ = target_;
        step_ = 0.0;
      }
    }
    value = static_cast<S>(current_);
  }
}

}  // namespace brimlet_core_device::precision_processor
