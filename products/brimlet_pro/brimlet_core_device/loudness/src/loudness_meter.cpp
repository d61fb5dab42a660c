#include "loudness/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"

namespace brimlet_core_device::loudness {
namespace {

constexpr double kOffset = -0.691;
constexpr std::uint64_t kIntegrationHop = 10;  // a new 400 ms block every 100 ms

std::uint64_t rounded_count(double value) {
  const double r = std::round(value);
  if (!(r >= 1.0)) return 1;  // also NaN
  if (r >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

}  // namespace

LoudnessMeter::LoudnessMeter(double sample_rate)
    : subblock_length_(rounded_count(sample_rate / 100.0)) {
  // Bilinear transforms of the standard's analogue prototypes, pre-warped so that the
  // design holds at any sample rate, not only the 48 kHz one the standard tabulates.
  double k = std::tan(5284.078578647628 / sample_rate);
  const double vh = 1.5848647011308556;
  const double vb = 1.2587209302325617;
  double q = 0.7071752369554196;
  double a0 = 1.0 + k / q + k * k;
  Biquad shelf;
  shelf.b0 = (vh + vb * k / q + k * k) / a0;
  shelf.b1 = 2.0 * (k * k - vh) / a0;
  shelf.b2 = (vh - vb * k / q + k * k) / a0;
  shelf.a1 = 2.0 * (k * k - 1.0) / a0;
  shelf.a2 = (1.0 - k / q + k * k) / a0;

  k = std::tan(119.8061151453059 / sample_rate);
  q = 0.5003270373238773;
  a0 = 1.0 + k / q + k * k;
  Biquad high_pass;
  high_pass.b0 = 1.0;
  high_pass.b1 = -2.0;
  high_pass.b2 = 1.0;
  high_pass.a1 = 2.0 * (k * k - 1.0) / a0;
  high_pass.a2 = (1.0 - k / q + k * k) / a0;

  for (ChannelFilter& f : filters_) {
    f.shelf = shelf;
    f.high_pass = high_pass;
  }
}

void LoudnessMeter::process(std::span<const std::span<const float>> channels,
                            std::size_t frames, bool integrate) {
  process_impl(channels, frames, integrate);
}

void LoudnessMeter::process(std::span<const std::span<const double>> channels,
                            std::size_t frames, bool integrate) {
  process_impl(channels, frames, integrate);
}

template <class T>
void LoudnessMeter::process_impl(std::span<const std::span<const T>> channels,
                                 std::size_t frames, bool integrate) {
  const std::size_t c = channels.size();
  BASE_ASSERT(c <= kMaxChannels, "loudness meter takes at most two channels");
  if (c != channel_count_) {
    full_reset();
    channel_count_ = c;
  }
  if (c == 0) return;
  std::size_t n = frames;
  for (const auto& ch : channels) n = std::min(n, ch.size());

  // Both channels run as the two lanes of one vector through the same operations, so each
  // filters exactly as it would alone; a mono meter leaves the second lane silent.
  typedef double Lanes __attribute__((vector_size(16)));
  const auto load = [&](const Biquad& f0, const Biquad& f1, double Biquad::*field) {
    return Lanes{f0.*field, f1.*field};
  };
  ChannelFilter silent = filters_[0];
  silent.shelf.clear();
  silent.high_pass.clear();
  const Biquad& shelf0 = filters_[0].shelf;
  const Biquad& shelf1 = c > 1 ? filters_[1].shelf : silent.shelf;
  const Biquad& pass0 = filters_[0].high_pass;
  const Biquad& pass1 = c > 1 ? filters_[1].high_pass : silent.high_pass;
  const Lanes sb0 = load(shelf0, shelf1, &Biquad::b0), sb1 = load(shelf0, shelf1, &Biquad::b1),
              sb2 = load(shelf0, shelf1, &Biquad::b2), sa1 = load(shelf0, shelf1, &Biquad::a1),
              sa2 = load(shelf0, shelf1, &Biquad::a2);
  const Lanes hb0 = load(pass0, pass1, &Biquad::b0), hb1 = load(pass0, pass1, &Biquad::b1),
              hb2 = load(pass0, pass1, &Biquad::b2), ha1 = load(pass0, pass1, &Biquad::a1),
              ha2 = load(pass0, pass1, &Biquad::a2);
  Lanes sx1 = load(shelf0, shelf1, &Biquad::x1), sx2 = load(shelf0, shelf1, &Biquad::x2),
        sy1 = load(shelf0, shelf1, &Biquad::y1), sy2 = load(shelf0, shelf1, &Biquad::y2);
  Lanes hx1 = load(pass0, pass1, &Biquad::x1), hx2 = load(pass0, pass1, &Biquad::x2),
        hy1 = load(pass0, pass1, &Biquad::y1), hy2 = load(pass0, pass1, &Biquad::y2);
  const auto store = [&](Lanes sx1, Lanes sx2, Lanes sy1, Lanes sy2, Lanes hx1, Lanes hx2,
                         Lanes hy1, Lanes hy2) {
    for (std::size_t ch = 0; ch < c; ++ch) {
      Biquad& shelf = filters_[ch].shelf;
      Biquad& pass = filters_[ch].high_pass;
      shelf.x1 = sx1[ch], shelf.x2 = sx2[ch], shelf.y1 = sy1[ch], shelf.y2 = sy2[ch];
      pass.x1 = hx1[ch], pass.x2 = hx2[ch], pass.y1 = hy1[ch], pass.y2 = hy2[ch];
    }
  };
  const T* in0 = channels[0].data();
  const T* in1 = c > 1 ? channels[1].data() : nullptr;

  for (std::size_t i = 0; i < n; ++i) {
    const double v0 = static_cast<double>(in0[i]);
    const double v1 = in1 != nullptr ? static_cast<double>(in1[i]) : 0.0;
    const bool finite = std::isfinite(v0) && std::isfinite(v1);
    const bool audible = v0 != 0.0 || v1 != 0.0;
    const Lanes x{v0, v1};
    const Lanes s = sb0 * x + sb1 * sx1 + sb2 * sx2 - sa1 * sy1 - sa2 * sy2;
    sx2 = sx1;
    sx1 = x;
    sy2 = sy1;
    sy1 = s;
    const Lanes y = hb0 * s + hb1 * hx1 + hb2 * hx2 - ha1 * hy1 - ha2 * hy2;
    hx2 = hx1;
    hx1 = s;
    hy2 = hy1;
    hy1 = y;
    double energy = 0.0 + y[0] * y[0];
    if (c > 1) energy += y[1] * y[1];
    if (!finite) {
      // A non-finite sample would poison every sum it touches: restart what is short-term
      // and keep what was already integrated.
      reset_filters();
      sx1 = sx2 = sy1 = sy2 = hx1 = hx2 = hy1 = hy2 = Lanes{};
      clear_windows();
      clear_block_accumulator();
      continue;
    }
    subblock_energy_ += energy;
    subblock_audible_ = subblock_audible_ || audible;
    if (++subblock_count_ >= subblock_length_) {
      ring_[ring_index_] = {subblock_energy_, subblock_audible_};
      ring_index_ = (ring_index_ + 1) % kRingLength;
      ring_filled_ = std::min<std::uint64_t>(kRingLength, ring_filled_ + 1);
      subblock_energy_ = 0.0;
      subblock_count_ = 0;
      subblock_audible_ = false;
    }
    if (integrate) integrate_energy(energy);
  }
  store(sx1, sx2, sy1, sy2, hx1, hx2, hy1, hy2);
}

void LoudnessMeter::integrate_energy(double energy) {
  BlockAccumulator& acc = block_accumulator_;
  acc.sum += energy;
  if (++acc.count < subblock_length_) return;
  acc.ring[acc.position] = acc.sum;
  acc.position = (acc.position + 1) % kMomentaryBlocks;
  acc.sum = 0.0;
  acc.count = 0;
  acc.completed += 1;
  if (acc.completed < kMomentaryBlocks || (acc.completed - kMomentaryBlocks) % kIntegrationHop != 0)
    return;
  double sum = 0.0;
  for (double e : acc.ring) sum += e;
  integrated_.add_block(sum / (static_cast<double>(subblock_length_) * kMomentaryBlocks));
  integrated_reading_ = integrated_.reading();
}

LoudnessReading LoudnessMeter::window_reading(std::size_t blocks) const {
  if (ring_filled_ < blocks) return LoudnessReading::unmeasured();
  double sum = 0.0;
  bool audible = false;
  for (std::size_t j = 1; j <= blocks; ++j) {
    const SubBlock& b = ring_[(ring_index_ + kRingLength - j) % kRingLength];
    sum += b.energy;
    audible = audible || b.audible;
  }
  if (!audible || sum == 0.0) return LoudnessReading::silent();
  const double mean = sum / (static_cast<double>(subblock_length_) * static_cast<double>(blocks));
  return LoudnessReading::lufs(static_cast<float>(10.0 * std::log10(mean) + kOffset));
}

void LoudnessMeter::reset_integrated() {
  clear_block_accumulator();
  integrated_.reset();
  integrated_reading_ = LoudnessReading::unmeasured();
}

void LoudnessMeter::clear_block_accumulator() { block_accumulator_ = BlockAccumulator{}; }

void LoudnessMeter::clear_windows() {
  ring_.fill(SubBlock{});
  ring_index_ = 0;
  ring_filled_ = 0;
  subblock_energy_ = 0.0;
  subblock_count_ = 0;
  subblock_audible_ = false;
}

void LoudnessMeter::reset_filters() {
  for (ChannelFilter& f : filters_) {
    f.shelf.clear();
    f.high_pass.clear();
  }
}

void LoudnessMeter::full_reset() {
  reset_filters();
  clear_windows();
  reset_integrated();
}

}  // namespace brimlet_core_device::loudness
