// The device framework's views of one host call over the CLAP adapter's records: decoded
// input events, the output event list, the audio ports and the transport. Audio thread (or
// the flushing thread); each view is valid for the one call whose records it wraps and
// neither allocates nor locks.
#pragma once

#include <optional>

#include "pelvar_audio_buffer/host_port_pairs.h"
#include "pelvar_transport/play_head.h"
#include "zorv_clap_adapter/interface/events.h"
#include "zorv_clap_adapter/interface/process_buffer.h"
#include "zorv_pelvar_common/host_events.h"

namespace zorv_pelvar_common {

pelvar_transport::HostTransport host_transport(const zorv_clap_adapter::TransportInfo& info);

// The play head of a block from the host's transport (none without one). `bar_number_usable`
// is false under VST3, whose hosts give no trustworthy bar number.
std::optional<pelvar_transport::PlayHead> play_head(
    const std::optional<zorv_clap_adapter::TransportInfo>& transport, bool bar_number_usable);

// None for an unreadable entry and for output-only records.
std::optional<HostEvent> host_event(const zorv_clap_adapter::InputEvent& event);
// None for kinds the host's output list does not take.
std::optional<zorv_clap_adapter::OutputEvent> output_event(const HostEvent& event);

class ClapInputEvents final : public HostInputEvents {
 public:
  // Asks the host for the list's size once.
  explicit ClapInputEvents(const zorv_clap_adapter::InputEvents& events)
      : events_(events), size_(events.len()) {}
  uint32_t size() const override { return size_; }
  std::optional<HostEvent> get(uint32_t index) const override {
    return host_event(events_.get(index));
  }

 private:
  const zorv_clap_adapter::InputEvents& events_;
  uint32_t size_;
};

class ClapOutputEvents final : public HostOutputEvents {
 public:
  explicit ClapOutputEvents(zorv_clap_adapter::OutputEvents& events) : events_(events) {}
  bool try_push(const HostEvent& event) override;

 private:
  zorv_clap_adapter::OutputEvents& events_;
};

class ClapHostAudio final : public pelvar_audio_buffer::HostPortPairs {
 public:
  explicit ClapHostAudio(const zorv_clap_adapter::AudioProcessBuffer& audio) : audio_(audio) {}
  std::size_t pair_count() const override { return audio_.port_pair_count(); }
  std::size_t frames() const override { return audio_.frames(); }
  std::optional<pelvar_audio_buffer::HostPairChannels> channels(std::size_t pair) const override;

 private:
  const zorv_clap_adapter::AudioProcessBuffer& audio_;
};

}  // namespace zorv_pelvar_common
