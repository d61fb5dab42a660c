/*
 * Translates between the CLAP adapter's records and the framework's host views, in both
 * directions. Input records are decoded one at a time into flat HostEvents, with transport records
 * going through the same field mapping that serves the block's play head. Output events take the
 * reverse path and are refused when their kind has no output record. Audio is passed on as
 * pointers and counts without copying samples, so the host's buffers must stay valid while a view
 * is used.
 */
#include "zorv_pelvar_common/clap_host_views.h"

#include <type_traits>

namespace zorv_pelvar_common {
namespace {

namespace clap = zorv_clap_adapter;

// Kinds convert by value, so both vocabularies must keep the host interface's numbering.
static_assert(static_cast<int>(HostEventKind::NoteOn) == static_cast<int>(clap::EventKind::NoteOn));
// Only the ends of the note range are pinned; NoteOff and NoteChoke rely on keeping their places
// between them in both enums.
static_assert(static_cast<int>(HostEventKind::NoteEnd) ==
              static_cast<int>(clap::EventKind::NoteEnd));
static_assert(static_cast<int>(HostEventKind::ParamValue) ==
              static_cast<int>(clap::EventKind::ParamValue));
static_assert(static_cast<int>(HostEventKind::ParamModulation) ==
              static_cast<int>(clap::EventKind::ParamModulation));
static_assert(static_cast<int>(HostEventKind::ParamGestureBegin) ==
              static_cast<int>(clap::EventKind::ParamGestureBegin));
static_assert(static_cast<int>(HostEventKind::ParamGestureEnd) ==
              static_cast<int>(clap::EventKind::ParamGestureEnd));

// Carries over pointers and counts only; the channel arrays still belong to the host. One template
// serves both sample widths.
template <class T>
pelvar_audio_buffer::HostChannels<T> host_channels(const clap::ChannelPair<T>& pair) {
  return {pair.inputs, pair.input_count, pair.outputs, pair.output_count};
}

}  // namespace

pelvar_transport::HostTransport host_transport(const clap::TransportInfo& info) {
  pelvar_transport::HostTransport t;
  t.flags = info.flags;
  t.song_pos_beats = info.song_pos_beats;
  t.song_pos_seconds = info.song_pos_seconds;
  t.tempo = info.tempo;
  t.tempo_increment = info.tempo_inc;
  t.loop_start_beats = info.loop_start_beats;
  t.loop_end_beats = info.loop_end_beats;
  t.loop_start_seconds = info.loop_start_seconds;
  t.loop_end_seconds = info.loop_end_seconds;
  t.bar_start = info.bar_start;
  t.bar_number = info.bar_number;
  t.time_signature_numerator = info.tsig_num;
  t.time_signature_denominator = info.tsig_denom;
  return t;
}

// Without a transport there is no play head at all, rather than one filled with zeros.
std::optional<pelvar_transport::PlayHead> play_head(
    const std::optional<clap::TransportInfo>& transport, bool bar_number_usable) {
  if (!transport) return std::nullopt;
  const pelvar_transport::HostTransport t = host_transport(*transport);
  return pelvar_transport::play_head(&t, bar_number_usable);
}

// Picks the branch by the record's type at compile time. Fields a branch does not set keep
// HostEvent's defaults, so a gesture event comes out with note id, port, channel and key at -1.
std::optional<HostEvent> host_event(const clap::InputEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<HostEvent> {
        using E = std::decay_t<decltype(e)>;
        HostEvent out;
        if constexpr (std::is_same_v<E, clap::NoteEvent>) {
          // One record type serves several note kinds, so the kind is cast from the record instead
          // of being fixed by the branch.
          out.kind = static_cast<HostEventKind>(e.kind);
          out.time = e.time;
          out.note_id = e.note_id;
          out.port = e.port_index;
          out.channel = e.channel;
          out.key = e.key;
          out.value = e.velocity;
        } else if constexpr (std::is_same_v<E, clap::NoteExpressionEvent>) {
          out.kind = HostEventKind::NoteExpression;
          out.time = e.time;
          out.expression_id = e.expression_id;
          out.note_id = e.note_id;
          out.port = e.port_index;
          out.channel = e.channel;
          out.key = e.key;
          out.value = e.value;
        } else if constexpr (std::is_same_v<E, clap::MidiEvent>) {
          out.kind = HostEventKind::Midi;
          out.time = e.time;
          out.midi_port = e.port_index;
          out.midi = e.data;
        } else if constexpr (std::is_same_v<E, clap::MidiSysExEvent>) {
          out.kind = HostEventKind::MidiSysEx;
          out.time = e.time;
          // MIDI kinds use `midi_port`, while `port` stays at the wildcard; a reader must choose
          // the field by kind.
          out.midi_port = e.port_index;
        } else if constexpr (std::is_same_v<E, clap::Midi2Event>) {
          // Only time and port survive: the message data is not copied, so a reader learns that an
          // event came but not what it said.
          out.kind = HostEventKind::Midi2;
          out.time = e.time;
          out.midi_port = e.port_index;
        } else if constexpr (std::is_same_v<E, clap::ParamValueEvent>) {
          out.kind = static_cast<HostEventKind>(e.kind);
          out.time = e.time;
          out.param_id = e.param_id;
          out.note_id = e.note_id;
          out.port = e.port_index;
          out.channel = e.channel;
          out.key = e.key;
          out.value = e.value;
        } else if constexpr (std::is_same_v<E, clap::ParamGestureEvent>) {
          out.kind = static_cast<HostEventKind>(e.kind);
          out.time = e.time;
          out.param_id = e.param_id;
        } else if constexpr (std::is_same_v<E, clap::TransportEvent>) {
          out.kind = HostEventKind::Transport;
          // The time of this kind sits inside the transport record, not beside it.
          out.time = e.transport.time;
          out.transport = host_transport(e.transport);
        } else if constexpr (std::is_same_v<E, clap::OtherEvent>) {
          out.kind = HostEventKind::Other;
          out.time = e.time;
        } else {
          // The last alternative is named so that adding a new record type to the variant without
          // a branch here stops the build instead of silently dropping its events.
          static_assert(std::is_same_v<E, clap::ListErrorEvent>);
          return std::nullopt;
        }
        return out;
      },
      event);
}

// The reverse of host_event() for the kinds the host accepts. The switch has no default, so
// compilers can warn when a new kind is left out.
std::optional<clap::OutputEvent> output_event(const HostEvent& e) {
  switch (e.kind) {
    case HostEventKind::NoteOn:
    case HostEventKind::NoteOff:
    case HostEventKind::NoteChoke:
    case HostEventKind::NoteEnd:
      return clap::NoteEvent{static_cast<clap::EventKind>(e.kind),
                             e.time,
                             e.note_id,
                             e.port,
                             e.channel,
                             e.key,
                             e.value};
    case HostEventKind::NoteExpression:
      return clap::NoteExpressionEvent{e.time,    e.expression_id, e.note_id, e.port,
                                       e.channel, e.key,           e.value};
    case HostEventKind::Midi:
      return clap::MidiEvent{e.time, e.midi_port, e.midi};
    // Values and modulations share one record type; the kind cast into it is what keeps them
    // apart.
    case HostEventKind::ParamValue:
    case HostEventKind::ParamModulation:
      return clap::ParamValueEvent{static_cast<clap::EventKind>(e.kind),
                                   e.time,
                                   e.param_id,
                                   e.note_id,
                                   e.port,
                                   e.channel,
                                   e.key,
                                   e.value};
    case HostEventKind::ParamGestureBegin:
    case HostEventKind::ParamGestureEnd:
      return clap::ParamGestureEvent{static_cast<clap::EventKind>(e.kind), e.time, e.param_id};
    case HostEventKind::MidiSysEx:  // no bytes travel with a HostEvent
    case HostEventKind::Midi2:
    case HostEventKind::Transport:
    case HostEventKind::Other:
      return std::nullopt;
  }
  // Reached only by a number outside the enumerators, which a cast can produce.
  return std::nullopt;
}

bool ClapOutputEvents::try_push(const HostEvent& event) {
  const auto out = output_event(event);
  // False has two causes: the kind has no output form, in which case the host is not asked, or the
  // host refused the event. The caller cannot tell them apart.
  return out && events_.try_push(*out);
}

std::optional<pelvar_audio_buffer::HostPairChannels> ClapHostAudio::channels(
    std::size_t pair) const {
  const auto view = audio_.pair(static_cast<uint32_t>(pair)).channels();
  // The result must be checked before it is dereferenced below; a pair whose channels cannot be
  // viewed is reported as none.
  if (!view.ok()) return std::nullopt;
  pelvar_audio_buffer::HostPairChannels channels;
  // Only the member matching `width` is filled, so readers must check `width` before using `f32`
  // or `f64`.
  if (const auto* f32 = std::get_if<clap::ChannelPair<float>>(&*view)) {
    channels.width = pelvar_audio_buffer::SampleWidth::F32;
    channels.f32 = host_channels(*f32);
  } else {
    channels.width = pelvar_audio_buffer::SampleWidth::F64;
    channels.f64 = host_channels(std::get<clap::ChannelPair<double>>(*view));
  }
  return channels;
}

}  // namespace zorv_pelvar_common
