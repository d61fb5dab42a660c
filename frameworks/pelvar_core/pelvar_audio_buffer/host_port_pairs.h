// The host's audio buffers of one block as the buffer resource reads them: port pairs by
// position (k-th input port with k-th output port), each resolved to one sample width.
// The plug-in layer implements it over its validated process buffer; audio thread only.
#pragma once

#include <cstddef>
#include <optional>

#include "pelvar_audio_buffer/buffer.h"

namespace pelvar_audio_buffer {

// One side's channel pointers in one width; an absent side has a count of zero.
template <class T>
struct HostChannels {
  const T* const* inputs = nullptr;
  std::size_t input_count = 0;
  T* const* outputs = nullptr;
  std::size_t output_count = 0;
};

// A port pair's channels at the width both its sides share.
struct HostPairChannels {
  SampleWidth width = SampleWidth::F32;
  HostChannels<float> f32;  // used when width is F32
  HostChannels<double> f64; // used when width is F64
};

class HostPortPairs {
 public:
  // The larger of the host's input and output port counts.
  virtual std::size_t pair_count() const = 0;
  virtual std::size_t frames() const = 0;
  // None when the host's buffers of that pair are unusable (a missing channel list or no
  // common sample width).
  virtual std::optional<HostPairChannels> channels(std::size_t pair) const = 0;

 protected:
  ~HostPortPairs() = default;
};

}  // namespace pelvar_audio_buffer
