// What a processor receives for one process call: the block's transport, a validated view
// over the host's audio ports (paired input/output by index, one sample width per pair)
// and the host's event lists. Audio thread; valid during ActiveProcessor::process only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "clap_abi/audio_buffer.h"

namespace zorv_clap_adapter {

class InputEvents;
class OutputEvents;

// Positions converted from CLAP's fixed point (31 fractional bits) to 64-bit floats.
struct TransportInfo {
  uint32_t time = 0;
  uint32_t flags = 0;  // CLAP's transport flags, unchanged
  double song_pos_beats = 0.0;
  double song_pos_seconds = 0.0;
  double tempo = 0.0;
  double tempo_inc = 0.0;
  double loop_start_beats = 0.0;
  double loop_end_beats = 0.0;
  double loop_start_seconds = 0.0;
  double loop_end_seconds = 0.0;
  double bar_start = 0.0;
  int32_t bar_number = 0;
  uint16_t tsig_num = 0;
  uint16_t tsig_denom = 0;
};

enum class BufferError : uint8_t {
  InvalidPortBuffer = 0,
  InvalidChannelBuffer = 1,
  MixedSampleTypes = 2,
  AliasedOutputs = 3,
};
std::string_view buffer_error_text(BufferError error);

template <class Sample>
struct ChannelPair {
  Sample* const* inputs = nullptr;  // null when input_count is 0
  uint32_t input_count = 0;
  Sample* const* outputs = nullptr;  // null when output_count is 0
  uint32_t output_count = 0;
  uint32_t frames = 0;
};
// One sample width for both sides of a pair: 64-bit whenever both sides offer it.
using ChannelView = std::variant<ChannelPair<float>, ChannelPair<double>>;

class AudioPortPair {
 public:
  AudioPortPair(const clap_audio_buffer_t* input, const clap_audio_buffer_t* output,
                uint32_t frames)
      : input_(input), output_(output), frames_(frames) {}
  const clap_audio_buffer_t* input() const { return input_; }
  const clap_audio_buffer_t* output() const { return output_; }
  uint32_t frames() const { return frames_; }
  uint32_t channel_pair_count() const;
  base::Result<ChannelView, BufferError> channels() const;

 private:
  const clap_audio_buffer_t* input_;
  const clap_audio_buffer_t* output_;
  uint32_t frames_;
};

class AudioProcessBuffer;

// Every port pair of a block in index order: for (AudioPortPair pair : audio.pairs()).
class AudioPortPairs {
 public:
  class Iterator {
   public:
    Iterator(const AudioProcessBuffer* buffer, uint32_t index) : buffer_(buffer), index_(index) {}
    AudioPortPair operator*() const;
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const AudioProcessBuffer* buffer_;
    uint32_t index_;
  };
  explicit AudioPortPairs(const AudioProcessBuffer& buffer) : buffer_(&buffer) {}
  uint32_t size() const;
  Iterator begin() const { return Iterator(buffer_, 0); }
  Iterator end() const { return Iterator(buffer_, size()); }

 private:
  const AudioProcessBuffer* buffer_;
};

class AudioProcessBuffer {
 public:
  // Checks the host's arrays: every channel pointer of a present array is set (when frames
  // is not 0) and no output channel pointer repeats another (inputs may alias outputs).
  static base::Result<AudioProcessBuffer, BufferError> validate(
      const clap_audio_buffer_t* inputs, uint32_t input_count, const clap_audio_buffer_t* outputs,
      uint32_t output_count, uint32_t frames);

  uint32_t input_count() const { return input_count_; }
  uint32_t output_count() const { return output_count_; }
  uint32_t frames() const { return frames_; }
  // The larger of the two port counts.
  uint32_t port_pair_count() const;
  // Pair `index` (below port_pair_count) with either side absent past that side's ports.
  AudioPortPair pair(uint32_t index) const;
  AudioPortPairs pairs() const { return AudioPortPairs(*this); }

 private:
  AudioProcessBuffer(const clap_audio_buffer_t* inputs, uint32_t input_count,
                     const clap_audio_buffer_t* outputs, uint32_t output_count, uint32_t frames)
      : inputs_(inputs), input_count_(input_count), outputs_(outputs), output_count_(output_count),
        frames_(frames) {}
  const clap_audio_buffer_t* inputs_;
  uint32_t input_count_;
  const clap_audio_buffer_t* outputs_;
  uint32_t output_count_;
  uint32_t frames_;
};

inline AudioPortPair AudioPortPairs::Iterator::operator*() const { return buffer_->pair(index_); }
inline uint32_t AudioPortPairs::size() const { return buffer_->port_pair_count(); }

// Everything one ActiveProcessor::process call gets.
struct ProcessContext {
  std::optional<TransportInfo> transport;
  AudioProcessBuffer audio;
  const InputEvents& input_events;
  OutputEvents& output_events;
  uint32_t frames = 0;
};

}  // namespace zorv_clap_adapter
