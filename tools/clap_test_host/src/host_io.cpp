#include "clap_test_host/host_io.h"

#include <algorithm>

namespace clap_test_host {

InputEventList::InputEventList() {
  list_.ctx = this;
  list_.size = [](const clap_input_events_t* l) -> uint32_t {
    return static_cast<uint32_t>(static_cast<const InputEventList*>(l->ctx)->offsets_.size());
  };
  list_.get = [](const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
    auto* self = static_cast<const InputEventList*>(l->ctx);
    if (index >= self->offsets_.size() || self->offsets_[index] == kNull) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->storage_[self->offsets_[index]].data());
  };
}

void InputEventList::add_raw(const void* event, size_t size) {
  // 8-byte aligned storage, as a host's event buffer would be.
  std::vector<uint8_t> bytes(std::max(size, sizeof(clap_event_header_t)) + 8);
  std::memcpy(bytes.data(), event, size);
  storage_.push_back(std::move(bytes));
  offsets_.push_back(storage_.size() - 1);
}

OutputEventList::OutputEventList() {
  list_.ctx = this;
  list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
    auto* self = static_cast<OutputEventList*>(l->ctx);
    if (!self->accept) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(e);
    self->events.emplace_back(bytes, bytes + e->size);
    if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_MIDI_SYSEX) {
      clap_event_midi_sysex_t sysex;
      std::memcpy(&sysex, e, sizeof(sysex));
      self->sysex_payloads.emplace_back(sysex.buffer, sysex.buffer + sysex.size);
    }
    return true;
  };
}

AudioPorts::AudioPorts(std::vector<uint32_t> channels, uint32_t frames, bool with32, bool with64) {
  ptr32_.resize(channels.size());
  ptr64_.resize(channels.size());
  for (size_t p = 0; p < channels.size(); ++p) {
    for (uint32_t c = 0; c < channels[p]; ++c) {
      data32_.emplace_back(frames, 0.0f);
      data64_.emplace_back(frames, 0.0);
      ptr32_[p].push_back(data32_.back().data());
      ptr64_[p].push_back(data64_.back().data());
    }
  }
  for (size_t p = 0; p < channels.size(); ++p) {
    clap_audio_buffer_t b{};
    b.channel_count = channels[p];
    b.data32 = with32 ? ptr32_[p].data() : nullptr;
    b.data64 = with64 ? ptr64_[p].data() : nullptr;
    buffers_.push_back(b);
  }
}

MemoryOStream::MemoryOStream() {
  stream_.ctx = this;
  stream_.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
    auto* self = static_cast<MemoryOStream*>(s->ctx);
    size_t take = std::min<size_t>(size, self->max_chunk);
    if (self->bytes.size() >= self->fail_after) take = 0;
    take = std::min(take, self->fail_after - std::min(self->fail_after, self->bytes.size()));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self->bytes.insert(self->bytes.end(), bytes, bytes + take);
    self->write_results.push_back(static_cast<int64_t>(take));
    return static_cast<int64_t>(take);
  };
}

MemoryIStream::MemoryIStream(std::vector<uint8_t> d) : data(std::move(d)) {
  stream_.ctx = this;
  stream_.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
    auto* self = static_cast<MemoryIStream*>(s->ctx);
    ++self->reads;
    const size_t take = std::min<size_t>(size, self->data.size() - self->position);
    if (take != 0 && self->position + take > self->fail_at) return -1;
    if (take != 0) std::memcpy(buffer, self->data.data() + self->position, take);
    self->position += take;
    return static_cast<int64_t>(take);
  };
}

}  // namespace clap_test_host
