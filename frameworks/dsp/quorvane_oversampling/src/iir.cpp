#include "quorvane_oversampling/iir.h"

#include <algorithm>
#include <cmath>

#include "quorvane_oversampling/iir_design.h"
#include "quorvane_simd/dispatch.h"

namespace quorvane_oversampling {
namespace {

using quorvane_simd::InstructionSet;
using quorvane_simd::multiply_add;

// 4 kHz at 44.1 kHz: the frequency at which the (frequency-dependent) delay is quoted.
constexpr double kLatencyFrequency = 0.09070294784580499;

// Two lanes per channel (branch 0, branch 1). A vector holds as many channels as fit the
// instruction set's registers: float one or two channels in an SSE vector (a single channel
// leaves two lanes idle), double one channel per SSE vector or two in an AVX one.
template <InstructionSet Set, class T, std::size_t C>
struct LaneLayout {
  static constexpr std::size_t kChannelsPerVector =
      (sizeof(T) == 8 && Set == InstructionSet::Sse2) ? 1 : C;
  static constexpr std::size_t kVectors = C / kChannelsPerVector;
  static constexpr std::size_t kBytes =
      std::max<std::size_t>(16, 2 * kChannelsPerVector * sizeof(T));
  typedef T Vector __attribute__((vector_size(kBytes)));
  static constexpr std::size_t kWidth = kBytes / sizeof(T);
};

enum class Direction { Up, Down };

// One channel's half-band direction: its coefficients and state, input and output.
template <class T, std::size_t S>
struct Channel {
  const std::array<std::array<T, 2>, S>& pairs;
  std::array<T, 2>& prev_in;
  std::array<std::array<T, 2>, S>& prev_out;
  const T* x;
  T* y;
};

// Runs `count` samples of each channel through the sections of both branches. Up: each input
// feeds both branches, branch 0 gives the even output and branch 1 the odd one. Down: branch
// 0 takes the odd input of each pair, branch 1 the even one, and the output is their mean.
// Each section computes v[n] = c (u[n] - v[n-1]) + u[n-1] as (c u[n] + u[n-1]) - c v[n-1]:
// the same value, but the dependency on the previous output is one multiply and one
// subtraction, which bounds the rate of these serial recurrences; the AVX2+FMA build does each
// half as one fused multiply-add, which shortens that dependency again (and rounds less). The
// channels of a pair are independent lanes of the same operations, so they give what they
// would alone, bit for bit, while their recurrences overlap. The state lives in registers for
// the whole block.
template <Direction D, InstructionSet Set, class T, std::size_t S, std::size_t C>
[[gnu::always_inline]] inline void run_sections(const std::array<Channel<T, S>, C>& channels,
                                                std::size_t count) {
  using Layout = LaneLayout<Set, T, C>;
  using V = typename Layout::Vector;
  constexpr std::size_t kG = Layout::kVectors;
  constexpr std::size_t kPer = Layout::kChannelsPerVector;
  // Channel ch sits in vector ch / kPer, lanes 2 (ch % kPer) and 2 (ch % kPer) + 1.
  V c[S][kG];
  V state[S][kG];
  V last[kG];
  for (std::size_t g = 0; g < kG; ++g) {
    last[g] = V{};
    for (std::size_t s = 0; s < S; ++s) c[s][g] = state[s][g] = V{};
  }
  for (std::size_t ch = 0; ch < C; ++ch) {
    const std::size_t g = ch / kPer;
    const std::size_t lane = 2 * (ch % kPer);
    for (std::size_t b = 0; b < 2; ++b) {
      for (std::size_t s = 0; s < S; ++s) {
        c[s][g][lane + b] = channels[ch].pairs[s][b];
        state[s][g][lane + b] = channels[ch].prev_out[s][b];
      }
      last[g][lane + b] = channels[ch].prev_in[b];
    }
  }
  const T* x[C];
  T* y[C];
  for (std::size_t ch = 0; ch < C; ++ch) {
    x[ch] = channels[ch].x;
    y[ch] = channels[ch].y;
  }
  for (std::size_t i = 0; i < count; ++i) {
    V u[kG];
#pragma GCC unroll 2
    for (std::size_t g = 0; g < kG; ++g) {
      // Built in a register of its own: lane writes into an array element go through memory.
      V lanes{};
#pragma GCC unroll 2
      for (std::size_t k = 0; k < kPer; ++k) {
        const std::size_t ch = g * kPer + k;
        if constexpr (D == Direction::Up) {
          lanes[2 * k] = x[ch][i];
          lanes[2 * k + 1] = x[ch][i];
        } else {
          lanes[2 * k] = x[ch][2 * i + 1];
          lanes[2 * k + 1] = x[ch][2 * i];
        }
      }
      u[g] = lanes;
    }
#pragma GCC unroll 2
    for (std::size_t g = 0; g < kG; ++g) {
      V up = last[g];
      last[g] = u[g];
#pragma GCC unroll 8
      for (std::size_t s = 0; s < S; ++s) {
        V v;
        if constexpr (Set == InstructionSet::Avx2Fma) {
          // Every lane of the vector, used or not, so that this is one vector operation.
          for (std::size_t l = 0; l < Layout::kWidth; ++l) {
            const T w = multiply_add<Set>(c[s][g][l], u[g][l], up[l]);
            v[l] = multiply_add<Set>(-c[s][g][l], state[s][g][l], w);
          }
        } else {
          v = (c[s][g] * u[g] + up) - c[s][g] * state[s][g];
        }
        // The previous input of the next section is this section's previous output.
        up = state[s][g];
        state[s][g] = v;
        u[g] = v;
      }
    }
#pragma GCC unroll 2
    for (std::size_t ch = 0; ch < C; ++ch) {
      const std::size_t g = ch / kPer;
      const std::size_t lane = 2 * (ch % kPer);
      if constexpr (D == Direction::Up) {
        y[ch][2 * i] = u[g][lane];
        y[ch][2 * i + 1] = u[g][lane + 1];
      } else {
        y[ch][i] = T(0.5) * (u[g][lane] + u[g][lane + 1]);
      }
    }
  }
  for (std::size_t ch = 0; ch < C; ++ch) {
    const std::size_t g = ch / kPer;
    const std::size_t lane = 2 * (ch % kPer);
    for (std::size_t b = 0; b < 2; ++b) {
      for (std::size_t s = 0; s < S; ++s) channels[ch].prev_out[s][b] = state[s][g][lane + b];
      channels[ch].prev_in[b] = last[g][lane + b];
    }
  }
}

template <Direction D, class T, std::size_t S, std::size_t C>
struct SectionKernel {
  const std::array<Channel<T, S>, C>& channels;
  std::size_t count;
  template <InstructionSet Set>
  [[gnu::always_inline]] void run() {
    run_sections<D, Set>(channels, count);
  }
};

template <Direction D, class T, std::size_t S, std::size_t C>
void run_sections_on(InstructionSet set, const std::array<Channel<T, S>, C>& channels,
                     std::size_t count) {
  SectionKernel<D, T, S, C> kernel{channels, count};
  quorvane_simd::run_kernel(set, kernel);
}

// Samples (up: in, down: out) between two looks at the history for a NaN or an infinity. A bad
// sample spoils the outputs after it until the next look; a look is a few comparisons and one
// store and load of the state, lost in the noise at this spacing.
constexpr std::size_t kHistoryCheckInterval = 1024;

// Runs `count` samples of each channel in turns of at most kHistoryCheckInterval, and after each
// turn clears every history that is no longer finite. The state goes to memory and back between
// turns unchanged, so the turns give what one run would.
template <class T, std::size_t S, std::size_t C, class Halves>
void run_checked(bool up, InstructionSet set, const std::array<Channel<T, S>, C>& channels,
                 std::size_t count, const Halves& halves) {
  for (std::size_t done = 0; done < count; done += kHistoryCheckInterval) {
    const std::size_t n = std::min(kHistoryCheckInterval, count - done);
    std::array<Channel<T, S>, C> turn = channels;
    for (Channel<T, S>& ch : turn) {
      ch.x += up ? done : 2 * done;
      ch.y += up ? 2 * done : done;
    }
    if (up) {
      run_sections_on<Direction::Up>(set, turn, n);
    } else {
      run_sections_on<Direction::Down>(set, turn, n);
    }
    for (auto* half : halves) half->clear_non_finite_history();
  }
}

}  // namespace

template <class T, std::size_t S>
AllpassHalfBandHalf<T, S>::AllpassHalfBandHalf(const std::vector<double>& coefficients,
                                               quorvane_simd::InstructionSet set)
    : coefs64_(coefficients), set_(set) {
  for (std::size_t s = 0; s < S; ++s) {
    pairs_[s][0] = static_cast<T>(coefficients[2 * s]);
    pairs_[s][1] = static_cast<T>(coefficients[2 * s + 1]);
  }
}

template <class T, std::size_t S>
void AllpassHalfBandHalf<T, S>::reset() {
  prev_in_ = {};
  prev_out_ = {};
}

template <class T, std::size_t S>
T& AllpassHalfBandHalf<T, S>::state(std::size_t index) {
  if (index < 2) return prev_in_[index];
  index -= 2;
  return prev_out_[index / 2][index % 2];
}

template <class T, std::size_t S>
void AllpassHalfBandHalf<T, S>::clear_non_finite_history() {
  bool finite = std::isfinite(prev_in_[0]) && std::isfinite(prev_in_[1]);
  for (const auto& section : prev_out_) {
    finite = finite && std::isfinite(section[0]) && std::isfinite(section[1]);
  }
  if (!finite) reset();
}

template <class T, std::size_t S>
void AllpassHalfBandHalf<T, S>::run(bool up, std::span<const T> input, std::span<T> output) {
  const std::array<Channel<T, S>, 1> channels{
      {{pairs_, prev_in_, prev_out_, input.data(), output.data()}}};
  const std::size_t count =
      up ? std::min(input.size(), output.size() / 2) : std::min(input.size() / 2, output.size());
  run_checked(up, set_, channels, count, std::array{this});
}

template <class T, std::size_t S>
void AllpassHalfBandHalf<T, S>::run_pair(bool up, AllpassHalfBandHalf& other,
                                         std::span<const T> input0, std::span<T> output0,
                                         std::span<const T> input1, std::span<T> output1) {
  const auto length = [up](std::span<const T> in, std::span<T> out) {
    return up ? std::min(in.size(), out.size() / 2) : std::min(in.size() / 2, out.size());
  };
  const std::size_t n = length(input0, output0);
  if (n != length(input1, output1)) {
    run(up, input0, output0);
    other.run(up, input1, output1);
    return;
  }
  const std::array<Channel<T, S>, 2> channels{
      {{pairs_, prev_in_, prev_out_, input0.data(), output0.data()},
       {other.pairs_, other.prev_in_, other.prev_out_, input1.data(), output1.data()}}};
  run_checked(up, set_, channels, n, std::array{this, &other});
}

template <class T, uint32_t Order>
AllpassHalfBand<T, Order>::AllpassHalfBand(quorvane_simd::InstructionSet set)
    : up_(coefs_transition(Order, *iir_transition_band(Order)), set),
      down_(coefs_transition(Order, *iir_transition_band(Order)), set) {}

template <class T, uint32_t Order>
void AllpassHalfBand<T, Order>::upsample_pair(OversamplingStage<T>& other,
                                              std::span<const T> input0, std::span<T> output0,
                                              std::span<const T> input1, std::span<T> output1) {
  // A pair runs together only with a twin of the same order; anything else runs one by one.
  if (auto* twin = dynamic_cast<AllpassHalfBand*>(&other)) {
    up_.process_pair(twin->up_, input0, output0, input1, output1);
  } else {
    OversamplingStage<T>::upsample_pair(other, input0, output0, input1, output1);
  }
}

template <class T, uint32_t Order>
void AllpassHalfBand<T, Order>::downsample_pair(OversamplingStage<T>& other,
                                                std::span<const T> input0, std::span<T> output0,
                                                std::span<const T> input1, std::span<T> output1) {
  if (auto* twin = dynamic_cast<AllpassHalfBand*>(&other)) {
    down_.process_pair(twin->down_, input0, output0, input1, output1);
  } else {
    OversamplingStage<T>::downsample_pair(other, input0, output0, input1, output1);
  }
}

template <class T, uint32_t Order>
T& AllpassHalfBand<T, Order>::state_ref(std::size_t index) {
  constexpr std::size_t half = AllpassHalfBandHalf<T, kSections>::kStateLen;
  return index < half ? up_.state(index) : down_.state(index - half);
}

template <class T, uint32_t Order>
double AllpassHalfBand<T, Order>::get_state(std::size_t index) const {
  return static_cast<double>(const_cast<AllpassHalfBand*>(this)->state_ref(index));
}

template <class T, uint32_t Order>
void AllpassHalfBand<T, Order>::set_state(std::size_t index, double value) {
  state_ref(index) = static_cast<T>(value);
}

template <class T, uint32_t Order>
double AllpassHalfBand<T, Order>::latency(uint32_t factor) const {
  const double a = static_cast<double>(factor);
  const double f = kLatencyFrequency / a;
  // `downsample` delivers the filter's output at odd input indices: one sample earlier.
  return (phase_delay(up_.coefficients(), f) + phase_delay(down_.coefficients(), f) - 1.0) / a;
}

template <class T>
std::unique_ptr<OversamplingStage<T>> make_allpass_halfband(uint32_t order,
                                                            quorvane_simd::InstructionSet set) {
  switch (order) {
    case 6:
      return std::make_unique<AllpassHalfBand<T, 6>>(set);
    case 8:
      return std::make_unique<AllpassHalfBand<T, 8>>(set);
    case 10:
      return std::make_unique<AllpassHalfBand<T, 10>>(set);
    case 12:
      return std::make_unique<AllpassHalfBand<T, 12>>(set);
    default: return nullptr;
  }
}

template class AllpassHalfBand<float, 6>;
template class AllpassHalfBand<float, 8>;
template class AllpassHalfBand<float, 10>;
template class AllpassHalfBand<float, 12>;
template class AllpassHalfBand<double, 6>;
template class AllpassHalfBand<double, 8>;
template class AllpassHalfBand<double, 10>;
template class AllpassHalfBand<double, 12>;
template std::unique_ptr<OversamplingStage<float>> make_allpass_halfband<float>(
    uint32_t, quorvane_simd::InstructionSet);
template std::unique_ptr<OversamplingStage<double>> make_allpass_halfband<double>(
    uint32_t, quorvane_simd::InstructionSet);

}  // namespace quorvane_oversampling
