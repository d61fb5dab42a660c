#include "quorvane_loudness_match/loudness_match_meter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quorvane_loudness_match {
namespace {

std::uint64_t rounded_count(double value) {
  const double r = std::round(value);
  if (!(r >= 1.0)) return 1;
  if (r >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

}  // namespace

LoudnessMatchMeter::LoudnessMatchMeter(std::size_t max_block, double sample_rate)
    : processed_energy_(max_block, 0.0),
      reference_energy_(max_block, 0.0),
      segment_length_(rounded_count(sample_rate / 10.0)) {
  // Audio-cookbook high shelf (about +4 dB) and high-pass (about 38 Hz): close enough to
  // K-weighting for a comparison in which both signals pass the same filters.
  Biquad shelf;
  {
    const double w = 10568.157157295249 / sample_rate;
    const double a = 1.2589140960092773;
    const double alpha = std::sin(w) / 1.4143504739108386;
    const double c = std::cos(w);
    const double root = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) - (a - 1) * c + root;
    shelf.b0 = a * ((a + 1) + (a - 1) * c + root) / a0;
    shelf.b1 = -2.0 * a * ((a - 1) + (a + 1) * c) / a0;
    shelf.b2 = a * ((a + 1) + (a - 1) * c - root) / a0;
    shelf.a1 = 2.0 * ((a - 1) - (a + 1) * c) / a0;
    shelf.a2 = ((a + 1) - (a - 1) * c - root) / a0;
  }
  Biquad high_pass;
  {
    const double w = 239.61223029133674 / sample_rate;
    const double alpha = std::sin(w) / 1.0006540746507906;
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    high_pass.b0 = (1.0 + c) / 2.0 / a0;
    high_pass.b1 = -(1.0 + c) / a0;
    high_pass.b2 = (1.0 + c) / 2.0 / a0;
    high_pass.a1 = -2.0 * c / a0;
    high_pass.a2 = (1.0 - alpha) / a0;
  }
  for (Chain& chain : filters_) {
    chain.shelf = shelf;
    chain.high_pass = high_pass;
  }
}

void LoudnessMatchMeter::push(std::size_t channel, std::size_t index, double processed,
                              double reference) {
  if (channel >= 2 || index >= processed_energy_.size()) return;
  // One non-finite sample would leave the filter states NaN for good, and with them every
  // later reading and the bypass gain: such a sample is left out.
  if (!std::isfinite(processed) || !std::isfinite(reference)) return;
  const double p = filters_[channel].run(processed);
  const double r = filters_[channel + 2].run(reference);
  processed_energy_[index] += p * p;
  reference_energy_[index] += r * r;
  channel_mask_ |= static_cast<std::uint8_t>(1u << channel);
}

template <class S>
void LoudnessMatchMeter::push_run(std::size_t channel, std::span<const S> processed,
                                  std::span<const S> reference) {
  if (channel >= 2) return;
  const std::size_t n = std::min({processed.size(), reference.size(), processed_energy_.size()});
  // The processed and the reference chain run as the two lanes of one vector through the same
  // operations, so each filters exactly as it would alone.
  typedef double Lanes __attribute__((vector_size(16)));
  Chain& p = filters_[channel];
  Chain& r = filters_[channel + 2];
  const auto lanes = [&](double Biquad::*field, Biquad Chain::*stage) {
    return Lanes{p.*stage.*field, r.*stage.*field};
  };
  const Lanes sb0 = lanes(&Biquad::b0, &Chain::shelf), sb1 = lanes(&Biquad::b1, &Chain::shelf),
              sb2 = lanes(&Biquad::b2, &Chain::shelf), sa1 = lanes(&Biquad::a1, &Chain::shelf),
              sa2 = lanes(&Biquad::a2, &Chain::shelf);
  const Lanes hb0 = lanes(&Biquad::b0, &Chain::high_pass),
              hb1 = lanes(&Biquad::b1, &Chain::high_pass),
              hb2 = lanes(&Biquad::b2, &Chain::high_pass),
              ha1 = lanes(&Biquad::a1, &Chain::high_pass),
              ha2 = lanes(&Biquad::a2, &Chain::high_pass);
  Lanes s1 = lanes(&Biquad::s1, &Chain::shelf), s2 = lanes(&Biquad::s2, &Chain::shelf);
  Lanes h1 = lanes(&Biquad::s1, &Chain::high_pass), h2 = lanes(&Biquad::s2, &Chain::high_pass);
  bool pushed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(processed[i]);
    const double y = static_cast<double>(reference[i]);
    // One non-finite sample would leave the filter states NaN for good: left out.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const Lanes in{x, y};
    const Lanes shelved = sb0 * in + s1;
    s1 = sb1 * in - sa1 * shelved + s2;
    s2 = sb2 * in - sa2 * shelved;
    const Lanes out = hb0 * shelved + h1;
    h1 = hb1 * shelved - ha1 * out + h2;
    h2 = hb2 * shelved - ha2 * out;
    processed_energy_[i] += out[0] * out[0];
    reference_energy_[i] += out[1] * out[1];
    pushed = true;
  }
  p.shelf.s1 = s1[0], p.shelf.s2 = s2[0], r.shelf.s1 = s1[1], r.shelf.s2 = s2[1];
  p.high_pass.s1 = h1[0], p.high_pass.s2 = h2[0], r.high_pass.s1 = h1[1], r.high_pass.s2 = h2[1];
  if (pushed) channel_mask_ |= static_cast<std::uint8_t>(1u << channel);
}

void LoudnessMatchMeter::push_all(std::size_t channel, std::span<const float> processed,
                                  std::span<const float> reference) {
  push_run(channel, processed, reference);
}

void LoudnessMatchMeter::push_all(std::size_t channel, std::span<const double> processed,
                                  std::span<const double> reference) {
  push_run(channel, processed, reference);
}

void LoudnessMatchMeter::finish_segment(std::size_t n) {
  segment_channels_ = std::max<std::uint32_t>(segment_channels_, std::popcount(channel_mask_));
  channel_mask_ = 0;
  const std::size_t count = std::min(n, processed_energy_.size());
  for (std::size_t i = 0; i < count; ++i) {
    segment_processed_ += processed_energy_[i];
    segment_reference_ += reference_energy_[i];
    processed_energy_[i] = 0.0;
    reference_energy_[i] = 0.0;
    if (++segment_count_ < segment_length_) continue;
    const double per_channel =
        static_cast<double>(segment_length_) * std::max<std::uint32_t>(segment_channels_, 1);
    // Segments whose unprocessed signal is silent say nothing about the match: dropped.
    if (segment_reference_ / per_channel >= kGate) {
      ring_[ring_index_] = {segment_processed_, segment_reference_};
      ring_index_ = (ring_index_ + 1) % kRingLength;
      ring_filled_ = std::min(kRingLength, ring_filled_ + 1);
    }
    segment_processed_ = segment_reference_ = 0.0;
    segment_count_ = 0;
    segment_channels_ = 0;
  }
}

std::optional<double> LoudnessMatchMeter::loudness_match_db() const {
  if (ring_filled_ < kRingLength) return std::nullopt;
  double processed = 0.0, reference = 0.0;
  for (const Kept& k : ring_) {
    processed += k.processed;
    reference += k.reference;
  }
  const double db =
      10.0 * std::log10(std::max(processed, std::numeric_limits<double>::min()) / reference);
  return std::clamp(db, -kLimitDb, kLimitDb);
}

}  // namespace quorvane_loudness_match
