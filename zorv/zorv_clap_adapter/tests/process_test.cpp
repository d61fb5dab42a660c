// The process call through the test host: the failure table (refusals, buffer faults,
// busy or absent processor), the sample width of each port pair, transport conversion,
// status mapping, and no allocation on the whole path, events included.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "instance_fixture.h"
#include "test_support/alloc_counter.h"

namespace zorv_clap_adapter {
namespace {

using clap_test_host::AudioPorts;
using testing_support::InstanceFixture;
using testing_support::RtLogReader;

// Starts each test initialised and activated for blocks of at most 512 frames, so a processor is
// in place before the first call.
struct Active : InstanceFixture {
  Active() { EXPECT_TRUE(init_and_activate(512)); }
};

TEST(Process, RefusesBadCallsWithTheirStatusAndLine) {
  Active f;
  // The channels hold 1024 frames, so the oversized call below is refused for exceeding the 512 of
  // the activation and not for lack of memory.
  AudioPorts in({2}, 1024, true, false), out({2}, 1024, true, false);
  RtLogReader rt;
  EXPECT_EQ(f.plugin->process(f.plugin, nullptr), CLAP_PROCESS_SLEEP);
  EXPECT_EQ(f.driver().process(1024, &in, &out), CLAP_PROCESS_ERROR);  // above max frames
  // One read covers both calls above, so it also shows that the oversized block is refused without
  // a log line; only the null pointer leaves one.
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"plugin.process: null process pointer"}));

  // The test processor returns this error before it writes any output, and its message ends up
  // behind "processor failed: " in the log line.
  f.probe->fail_process = true;
  EXPECT_EQ(f.driver().process(512, &in, &out), CLAP_PROCESS_ERROR);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"plugin.process: processor failed: test process failure"}));
  f.probe->fail_process = false;

  // Deactivation takes the processor away, so the same valid buffers now answer sleep and not
  // error.
  f.driver().deactivate();
  EXPECT_EQ(f.driver().process(512, &in, &out), CLAP_PROCESS_SLEEP);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"plugin.process: no processor is available"}));
}

// The failure catch answers error, and the processor is free again afterwards.
TEST(Process, AThrowingProcessorAnswersErrorAndLetsGoOfTheProcessor) {
  Active f;
  AudioPorts in({2}, 64, true, false), out({2}, 64, true, false);
  // The hook runs inside the processor's own process call, so the exception has to cross the
  // adapter before it can reach the C caller.
  f.probe->on_process = [](ProcessContext&) { throw std::runtime_error("boom"); };
  RtLogReader rt;
  EXPECT_EQ(f.driver().process(64, &in, &out), CLAP_PROCESS_ERROR);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"panic in CLAP callback: boom"}));
  // The hook must go first, or the next call would throw again. That call answering continue shows
  // that the throw did not leave the processor marked as in use, and the deactivate below still
  // finds it to hand back.
  f.probe->on_process = nullptr;
  EXPECT_EQ(f.driver().process(64, &in, &out), CLAP_PROCESS_CONTINUE);
  f.driver().deactivate();
  EXPECT_EQ(f.probe->count("deactivate"), 1u);
}

TEST(Process, ValidatesTheHostsBuffers) {
  Active f;
  // One way to spoil a well-formed set of ports, with the block length and the status expected for
  // it.
  struct Case {
    const char* name;
    std::function<void(AudioPorts& in, AudioPorts& out)> damage;
    uint32_t frames;
    clap_process_status status;
  };
  // Sharing memory between an input and an output is accepted, sharing it between two outputs is
  // not. A null channel pointer matters only when there are frames to touch, so 0 frames pass; a
  // missing channel array is refused even at 0 frames.
  const Case cases[] = {
      {"in place", [](AudioPorts& in, AudioPorts& out) { out.share32(0, 0, in.channel32(0, 0)); },
       64, CLAP_PROCESS_CONTINUE},
      {"null channel",
       [](AudioPorts&, AudioPorts& out) { out.buffers()[0].data32[1] = nullptr; }, 64,
       CLAP_PROCESS_ERROR},
      {"null channel, no frames",
       [](AudioPorts&, AudioPorts& out) { out.buffers()[0].data32[1] = nullptr; }, 0,
       CLAP_PROCESS_CONTINUE},
      {"no channel array",
       [](AudioPorts& in, AudioPorts&) { in.buffers()[0].data32 = nullptr; }, 0, CLAP_PROCESS_ERROR},
      {"outputs alias",
       [](AudioPorts&, AudioPorts& out) { out.share32(0, 1, out.channel32(0, 0)); }, 64,
       CLAP_PROCESS_ERROR},
      {"outputs of two ports alias",
       [](AudioPorts&, AudioPorts& out) { out.share32(1, 0, out.channel32(0, 1)); }, 64,
       CLAP_PROCESS_ERROR},
  };
  // Runs parallel to the cases by index, so a new case needs an entry at the same place. A null
  // entry means the call must log nothing.
  const char* lines[] = {nullptr, "plugin.process: invalid audio buffers: invalid audio channel buffer",
                         nullptr, "plugin.process: invalid audio buffers: invalid audio channel buffer",
                         "plugin.process: invalid audio buffers: output audio buffers alias each other",
                         "plugin.process: invalid audio buffers: output audio buffers alias each other"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The ports are rebuilt for each case because the damage stays in them. The second output port
    // is there for the last case, which points its channel 0 at channel 1 of the first port.
    AudioPorts in({2}, 64, true, false), out({2, 2}, 64, true, false);
    c.damage(in, out);
    RtLogReader rt;
    EXPECT_EQ(f.driver().process(c.frames, &in, &out), c.status);
    auto logged = rt.take();
    if (lines[i] == nullptr) {
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(logged, std::vector<std::string>{lines[i]});
    }
  }

  // A port count without an array.
  clap_process_t p{};
  // One input port is claimed while audio_inputs stays null from the zero initialisation.
  p.frames_count = 16;
  p.audio_inputs_count = 1;
  RtLogReader rt;
  EXPECT_EQ(f.plugin->process(f.plugin, &p), CLAP_PROCESS_ERROR);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "plugin.process: invalid audio buffers: invalid audio port buffer"}));
}

TEST(Process, EachPairUsesOneSampleWidthPreferring64Bits) {
  // Which sample widths each side offers, and the width the pair must settle on.
  struct Case {
    bool in32, in64, out32, out64;
    std::optional<int> width;  // none: different sample types
  };
  // 64 bits win when both sides have them; otherwise the pair falls back to 32. In the second row
  // the input has only 32, so an output with both still runs at 32. In the fourth the input has
  // only 64 and the output only 32, so there is no common width.
  const Case cases[] = {
      {true, true, true, true, 64},  {true, false, true, true, 32}, {true, true, false, true, 64},
      {false, true, true, false, {}}, {true, false, true, false, 32},
  };
  for (const Case& c : cases) {
    AudioPorts in({2}, 8, c.in32, c.in64), out({2}, 8, c.out32, c.out64);
    // Validation succeeds for the mismatched row as well: the sample type is settled later and for
    // each pair, when channels() is called.
    auto audio = AudioProcessBuffer::validate(in.buffers(), 1, out.buffers(), 1, 8);
    ASSERT_TRUE(audio.ok());
    auto channels = audio->pair(0).channels();
    if (!c.width) {
      ASSERT_FALSE(channels.ok());
      EXPECT_EQ(buffer_error_text(channels.error()),
                "input and output audio buffers use different sample types");
      continue;
    }
    ASSERT_TRUE(channels.ok());
    EXPECT_EQ(std::holds_alternative<ChannelPair<double>>(*channels), *c.width == 64);
  }

  // Pairs follow the larger port count; a missing side is absent.
  AudioPorts in({1}, 8, true, false), out({2, 2}, 8, true, false);
  // One input port with one channel stands against two output ports with two channels each, so
  // both the port counts and the channel counts differ between the sides.
  auto audio = AudioProcessBuffer::validate(in.buffers(), 1, out.buffers(), 2, 8);
  ASSERT_TRUE(audio.ok());
  EXPECT_EQ(audio->port_pair_count(), 2u);
  uint32_t outputs_seen = 0;
  // Walks the pairs through the range as well, which must yield the same two pairs as the count;
  // both have an output, so the sum is 2.
  for (AudioPortPair pair : audio->pairs()) outputs_seen += pair.output() != nullptr;
  EXPECT_EQ(outputs_seen, 2u);
  // The larger side counts here too: one input channel and two output channels make 2 channel
  // pairs.
  EXPECT_EQ(audio->pair(0).channel_pair_count(), 2u);
  EXPECT_EQ(audio->pair(1).input(), nullptr);
  auto second = audio->pair(1).channels();
  ASSERT_TRUE(second.ok());
  // Without an input port the output alone decides the type, here float, and the input side
  // reports 0 channels instead of an error.
  EXPECT_EQ(std::get<ChannelPair<float>>(*second).input_count, 0u);
  EXPECT_EQ(std::get<ChannelPair<float>>(*second).output_count, 2u);
}

TEST(Process, RunsTheBlockAt64BitsWithTheTransportConverted) {
  Active f;
  AudioPorts in({2}, 64, true, true), out({2}, 64, true, true);
  // Only the 64-bit input is filled, so 0.25 in the last 64-bit output sample shows that the block
  // ran on doubles. The test gain starts at 1.0 and passes the value through unchanged.
  for (uint32_t i = 0; i < 64; ++i) in.channel64(0, 0)[i] = 0.25;
  clap_event_transport_t transport = clap_test_host::make_transport_event({});
  // CLAP gives beats and seconds as fixed-point numbers with 31 fractional bits: 1 << 31 is 1.0, 3
  // << 30 is 1.5 and -(1 << 32) is -2.0. These values are exact in a double, so the checks below
  // can compare for equality.
  transport.song_pos_beats = int64_t{1} << 31;
  transport.song_pos_seconds = int64_t{3} << 30;  // 1.5
  transport.loop_end_beats = -(int64_t{1} << 32);
  transport.bar_number = 5;
  f.probe->status = ProcessStatus::Tail;
  EXPECT_EQ(f.driver().process(64, &in, &out, nullptr, nullptr, &transport), CLAP_PROCESS_TAIL);
  EXPECT_EQ(f.probe->last_width, 64);
  EXPECT_EQ(out.channel64(0, 0)[63], 0.25);
  ASSERT_TRUE(f.probe->last_transport.has_value());
  const TransportInfo& t = *f.probe->last_transport;
  EXPECT_EQ(t.song_pos_beats, 1.0);
  EXPECT_EQ(t.song_pos_seconds, 1.5);
  EXPECT_EQ(t.loop_end_beats, -2.0);
  // Tempo and time signature are not set in this test; 120 and 4/4 are what make_transport_event
  // puts in.
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.bar_number, 5);
  EXPECT_EQ(t.flags, transport.flags);
  EXPECT_EQ(std::make_pair(t.tsig_num, t.tsig_denom), std::make_pair(uint16_t{4}, uint16_t{4}));

  // Tail is covered by the call above.
  const std::pair<ProcessStatus, clap_process_status> statuses[] = {
      {ProcessStatus::Continue, CLAP_PROCESS_CONTINUE},
      {ProcessStatus::ContinueIfNotQuiet, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET},
      {ProcessStatus::Sleep, CLAP_PROCESS_SLEEP}};
  for (auto [status, clap] : statuses) {
    f.probe->status = status;
    EXPECT_EQ(f.driver().process(64, &in, &out), clap);
  }
  // The probe overwrites last_transport on each process call, so a block with a null transport
  // must leave it empty rather than holding the first block's values.
  EXPECT_FALSE(f.driver().process(64, &in, &out, nullptr, nullptr, nullptr) == CLAP_PROCESS_ERROR);
  EXPECT_FALSE(f.probe->last_transport.has_value());
}

// An output list that takes every event without copying it anywhere.
struct CountingOutput {
  int pushed = 0;
  // ctx holds the address of this object, so a copy of it would still count into the first one;
  // use it in place. The lambda captures nothing, which lets it convert to the C function pointer.
  clap_output_events_t list{this, [](const clap_output_events_t* l, const clap_event_header_t*) {
                              ++static_cast<CountingOutput*>(l->ctx)->pushed;
                              return true;
                            }};
};

TEST(Process, ThePathAllocatesNothingWithEventsInAndOut) {
  Active f;
  clap_test_host::InputEventList events;
  // The header fields are size, time, space id, type and flags. The times 3, 4, 5 and 6 rise from
  // event to event, as CLAP wants its input lists sorted by time.
  clap_event_note_t note{{sizeof(clap_event_note_t), 3, 0, CLAP_EVENT_NOTE_ON, 0}, 1, 0, 0, 60, 0.5};
  clap_event_midi_t midi{{sizeof(clap_event_midi_t), 4, 0, CLAP_EVENT_MIDI, 0}, 0, {0x90, 64, 100}};
  // The sysex event carries only a pointer and a length, so these bytes have to outlive the
  // process call.
  static const uint8_t sysex_bytes[] = {0xF0, 0x7E, 0x00, 0xF7};
  clap_event_midi_sysex_t sysex{{sizeof(clap_event_midi_sysex_t), 5, 0, CLAP_EVENT_MIDI_SYSEX, 0},
                                0, sysex_bytes, sizeof(sysex_bytes)};
  clap_event_param_value_t value{{sizeof(clap_event_param_value_t), 6, 0, CLAP_EVENT_PARAM_VALUE, 0},
                                 0, nullptr, -1, -1, -1, -1, 0.7};
  events.add(note);
  events.add(midi);
  events.add(sysex);
  events.add(value);
  // A fifth entry for which the list returns null: the iteration must step over it, so the hook
  // sees 4 events and not 5.
  events.add_null();
  int seen = 0;
  // Set before the allocation scope opens, since storing the lambda in a std::function may
  // allocate. Of the four events only the sysex one is passed on; with the gesture event pushed
  // after the loop that makes the 2 counted by the output list.
  f.probe->on_process = [&](ProcessContext& context) {
    auto it = context.input_events.iter();
    while (auto event = it.next()) {
      ++seen;
      if (auto* s = std::get_if<MidiSysExEvent>(&*event)) context.output_events.try_push(*s);
    }
    context.output_events.try_push(ParamGestureEvent{EventKind::ParamGestureBegin, 0, 0});
  };
  CountingOutput output;
  AudioPorts in({2}, 256, true, false), out({2}, 256, true, false);
  clap_event_transport_t transport = clap_test_host::make_transport_event({});
  // The struct is filled by hand and the plug-in called directly, so the counted span holds
  // nothing but the plug-in's own work.
  clap_process_t p{};
  p.frames_count = 256;
  p.transport = &transport;
  p.audio_inputs = in.buffers();
  p.audio_inputs_count = 1;
  p.audio_outputs = out.buffers();
  p.audio_outputs_count = 1;
  p.in_events = events.get();
  p.out_events = &output.list;
  RtLogReader rt;  // the null entry's line goes to the realtime log, which must not allocate

  // Opened once all buffers, lists and hooks exist. The count is read into a local before the
  // first expectation, so nothing the checks allocate can enter it.
  test_support::AllocationScope scope;
  const clap_process_status status = f.plugin->process(f.plugin, &p);
  const uint64_t allocations = scope.count();
  EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(output.pushed, 2);
}

}  // namespace
}  // namespace zorv_clap_adapter
