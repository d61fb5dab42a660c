/*
 * Sends host blocks through the processor adapter to a recording device processor and checks what
 * crosses in both directions. Transport events cut a block into segments, each with its own play
 * head and with event times counted from its first frame; note output is moved back to block time.
 * Parameter values are divided by the scales derived when the instance was built. Edits queued in
 * the runtime's sink reach the host's output events during processing. Flushing, active or
 * inactive, applies parameters without audio, and the audio-thread calls must not allocate.
 */
#include "zorv_core_device/processor_adapter.h"

#include <gtest/gtest.h>

#include "instance_fixture.h"
#include "test_support/alloc_counter.h"

namespace zorv_core_device {
namespace {

using pelvar_event::DeviceEventKind;
using pelvar_event::ParamEventKind;
using testing::EventsIn;
using testing::EventsOut;
using testing::Instance;
using testing::RecordingProcessor;
using testing::StereoHostAudio;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::ProcessStatus;
using zorv_pelvar_common::HostEvent;
using zorv_pelvar_common::HostEventKind;
using zorv_pelvar_common::HostProcessBlock;

// The flags mark the beats timeline as present and the transport as playing, so that a test can
// recognise `beats` again in the play head's beat_position.
HostEvent transport_at(uint32_t time, double beats) {
  HostEvent e;
  e.kind = HostEventKind::Transport;
  e.time = time;
  e.transport.flags = pelvar_transport::transport_flags::kHasBeatsTimeline |
                      pelvar_transport::transport_flags::kIsPlaying;
  e.transport.song_pos_beats = beats;
  return e;
}

HostEvent param_value_at(uint32_t time, uint32_t id, double value) {
  HostEvent e;
  e.kind = HostEventKind::ParamValue;
  e.time = time;
  e.param_id = id;
  e.value = value;
  return e;
}

// Port, channel and key are signed so that tests can pass -1. Note id 5 and value 0.75 are fixed,
// and the conversion test expects them back.
HostEvent note_on_at(uint32_t time, int16_t port, int16_t channel, int16_t key) {
  HostEvent e;
  e.kind = HostEventKind::NoteOn;
  e.time = time;
  e.port = port;
  e.channel = channel;
  e.key = key;
  e.note_id = 5;
  e.value = 0.75;
  return e;
}

struct SegmentSpan {
  std::size_t offset, length;
  friend bool operator==(const SegmentSpan&, const SegmentSpan&) = default;
};

std::vector<SegmentSpan> spans(const RecordingProcessor& p) {
  std::vector<SegmentSpan> out;
  for (const auto& s : p.segments) out.push_back({s.offset, s.length});
  return out;
}

class ProcessorAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These must be set before build(), which derives the scales. Parameter 0 is continuous and
    // passes unchanged; parameter 1 has 4 steps, so the host's 3.0 is the device's 0.75.
    instance.model->params = {testing::numeric_param(0), testing::numeric_param(1, 0.0, 4)};
    instance.build();
  }

  // Runs one block with fresh audio buffers. It allocates, so the tests that count allocations
  // call process_block directly.
  zorv_clap_adapter::PluginResult<ProcessStatus> run(
      ProcessorAdapter& processor, uint32_t frames,
      const pelvar_transport::HostTransport* t = nullptr) {
    StereoHostAudio audio(frames);
    auto result = processor.process_block(HostProcessBlock{t, audio, in, out, frames});
    // Copied even after a failure, so that a test can check that no output was written.
    last_output = audio.output(0);
    return result;
  }

  RecordingProcessor& device_processor() { return *instance.device->processor; }

  Instance instance;
  EventsIn in;
  EventsOut out;
  std::vector<float> last_output;
};

TEST_F(ProcessorAdapterTest, TransportEventSplitsTheBlockAndMovesLaterEvents) {
  ProcessorAdapter& processor = instance.activated();
  in.events = {param_value_at(10, 0, 0.2), transport_at(100, 8.0), param_value_at(100, 0, 0.4),
               param_value_at(200, 0, 0.6)};
  pelvar_transport::HostTransport block_transport = transport_at(0, 4.0).transport;

  ASSERT_TRUE(run(processor, 256, &block_transport).ok());

  const RecordingProcessor& p = device_processor();
  // The transport event at frame 100 cuts 256 frames into 100 and 156. The event at frame 200 then
  // lies at 200 - 100 = 100 in the second segment.
  EXPECT_EQ(spans(p), (std::vector<SegmentSpan>{{0, 100}, {100, 156}}));
  ASSERT_EQ(p.segments[0].event_count, 1u);
  EXPECT_EQ(p.events[0].time, 10u);
  ASSERT_EQ(p.segments[1].event_count, 2u);
  EXPECT_EQ(p.events[1].time, 0u);  // frame 100 is the second segment's first frame
  EXPECT_EQ(p.events[1].value, 0.4);
  EXPECT_EQ(p.events[2].time, 100u);
  // The first segment uses the transport passed with the block, and the second uses the one from
  // the event.
  EXPECT_EQ(p.segments[0].play_head->beat_position, 4.0);
  EXPECT_EQ(p.segments[1].play_head->beat_position, 8.0);
  // The expected output differs at every frame, so a segment read or written at a wrong offset
  // shows up.
  for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(last_output[i], 2.0f * (i + 1)) << i;
}

// A split is made only where frames remain on both sides of it. In a block of 64, two changes at
// frame 30 give 30 and 34 frames with no empty segment between them.
TEST_F(ProcessorAdapterTest, TransportAtTheEdgesMakesNoEmptySegment) {
  ProcessorAdapter& processor = instance.activated();
  const struct {
    std::vector<HostEvent> events;
    std::vector<SegmentSpan> segments;
  } cases[] = {
      {{transport_at(0, 1.0)}, {{0, 64}}},
      {{transport_at(30, 1.0), transport_at(30, 2.0)}, {{0, 30}, {30, 34}}},
      // Stamped at or past the block end: the block is still processed whole, once.
      {{transport_at(64, 1.0)}, {{0, 64}}},
      {{transport_at(500, 1.0)}, {{0, 64}}},
      // Out of time order: no frame is processed twice.
      {{transport_at(40, 1.0), transport_at(20, 2.0)}, {{0, 40}, {40, 24}}},
  };
  for (const auto& c : cases) {
    // The recorder keeps adding segments, so those of the previous case have to go first.
    device_processor().segments.clear();
    in.events = c.events;
    ASSERT_TRUE(run(processor, 64).ok());
    EXPECT_EQ(spans(device_processor()), c.segments);
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(last_output[i], 2.0f * (i + 1)) << i;
  }
  // The second of two changes at one frame is the one in force.
  in.events = {transport_at(30, 1.0), transport_at(30, 2.0)};
  device_processor().segments.clear();
  ASSERT_TRUE(run(processor, 64).ok());
  EXPECT_EQ(device_processor().segments[1].play_head->beat_position, 2.0);
}

TEST_F(ProcessorAdapterTest, EventsStampedPastTheBlockLandOnItsLastFrame) {
  ProcessorAdapter& processor = instance.activated();
  in.events = {param_value_at(300, 0, 0.9)};
  ASSERT_TRUE(run(processor, 64).ok());
  ASSERT_EQ(device_processor().events.size(), 1u);
  // The event is moved, not dropped: 300 becomes 63, the last valid frame of a 64-frame block.
  EXPECT_EQ(device_processor().events[0].time, 63u);
}

// Scaled and unscaled values, modulation, MIDI and notes go through one block, with each time
// still equal to the host's because nothing splits it.
TEST_F(ProcessorAdapterTest, ConvertsHostEventsForTheDevice) {
  ProcessorAdapter& processor = instance.activated();
  HostEvent modulation = param_value_at(3, 1, 2.0);
  // Modulation amounts are scaled like values: 2.0 on parameter 1 arrives as 2.0 / 4 = 0.5.
  modulation.kind = HostEventKind::ParamModulation;
  HostEvent midi;
  midi.kind = HostEventKind::Midi;
  midi.time = 4;
  midi.midi_port = 1;
  midi.midi = {0xB0, 7, 9};
  HostEvent gesture;
  gesture.kind = HostEventKind::ParamGestureBegin;
  in.events = {param_value_at(1, 1, 3.0),  // scale 4: reaches the device as 0.75
               param_value_at(2, 7, 0.3),  // no scale entry: unchanged
               modulation,
               midi,
               note_on_at(5, 0, 2, 60),
               note_on_at(6, 0, -1, 60),  // wildcards and negative ports are not delivered
               note_on_at(6, 0, 2, -1),
               note_on_at(6, -1, 2, 60),
               gesture};
  ASSERT_TRUE(run(processor, 16).ok());

  const auto& e = device_processor().events;
  // Nine events go in and five arrive: two values, the modulation, the MIDI message and the first
  // note. The three notes with a negative field and the gesture are left out.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].kind, DeviceEventKind::Param);
  EXPECT_EQ(e[0].param_kind(), ParamEventKind::Value);
  EXPECT_EQ(e[0].param_id(), 1u);
  EXPECT_EQ(e[0].value, 0.75);
  EXPECT_EQ(e[1].value, 0.3);
  EXPECT_EQ(e[2].param_kind(), ParamEventKind::Modulation);
  EXPECT_EQ(e[2].value, 0.5);
  EXPECT_EQ(e[3].kind, DeviceEventKind::Midi);
  EXPECT_EQ(e[3].port, 1);
  EXPECT_EQ(e[3].byte1, 0xB0);
  EXPECT_EQ(e[3].byte3, 9);
  EXPECT_EQ(e[4].kind, DeviceEventKind::NoteOn);
  EXPECT_EQ(e[4].channel(), 2);
  EXPECT_EQ(e[4].key(), 60);
  EXPECT_EQ(e[4].note_id(), 5);
  EXPECT_EQ(e[4].value, 0.75);
}

TEST_F(ProcessorAdapterTest, EmptyBlockProcessesNothingButDrainsTheQueue) {
  ProcessorAdapter& processor = instance.activated();
  // With no frames the device is not run, so this status must not show up in the answer, which is
  // Continue.
  device_processor().status = core_device_interface::ProcessStatus::Sleep;
  instance.runtime->notification_sink->send(core_device_interface::ParamGestureBegin{1});

  const auto result = run(processor, 0);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, ProcessStatus::Continue);
  EXPECT_TRUE(device_processor().segments.empty());
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, HostEventKind::ParamGestureBegin);
}

TEST_F(ProcessorAdapterTest, TooManyEventsInOneSegmentIsAnOverflow) {
  ProcessorAdapter& processor = instance.activated();
  // All 4097 events sit at frame 0 and so belong to one segment, which is more than its event
  // buffer takes.
  in.events.assign(4097, param_value_at(0, 0, 0.5));
  const auto result = run(processor, 8);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "core device input event buffer overflow");
  // The overflow is found before the device runs, so it does not process the segment with part of
  // its events.
  EXPECT_TRUE(device_processor().segments.empty());
  EXPECT_EQ(last_output[0], 0.0f);  // nothing written back
}

TEST_F(ProcessorAdapterTest, ProcessorErrorsAreMapped) {
  ProcessorAdapter& processor = instance.activated();
  // For this code the device's own text reaches the host, whereas InvalidArgument below becomes
  // invalid_parameter and its text is dropped.
  device_processor().fail_with =
      pelvar_error::RealtimeError(pelvar_error::StatusCode::OutOfRange, "gain out of range");
  auto result = run(processor, 8);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), PluginError::message("gain out of range"));

  device_processor().fail_with =
      pelvar_error::RealtimeError(pelvar_error::StatusCode::InvalidArgument, "bad id");
  result = run(processor, 8);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), PluginError::invalid_parameter());
}

TEST_F(ProcessorAdapterTest, ErrorAnswersAllocateNothing) {
  ProcessorAdapter& processor = instance.activated();
  StereoHostAudio audio(8);
  device_processor().fail_with =
      pelvar_error::RealtimeError(pelvar_error::StatusCode::OutOfRange, "a long realtime failure text");
  {
    // Counting starts once the audio buffers and the error are in place, so only the failing call
    // is measured. The count is read before display(), which may build a string.
    test_support::AllocationScope allocations;
    const auto failed = processor.process_block(HostProcessBlock{nullptr, audio, in, out, 8});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(failed.error().display(), "a long realtime failure text");
  }
  device_processor().fail_with.reset();
  device_processor().note_output = {
      pelvar_event::DeviceEvent::note(DeviceEventKind::NoteOn, 0, 1, 64, -1, 0.5, 3)};
  // The host now refuses every output event, so the note produced by the device leads to the
  // second kind of error.
  out.accept = 0;
  {
    test_support::AllocationScope allocations;
    const auto refused = processor.process_block(HostProcessBlock{nullptr, audio, in, out, 8});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(allocations.count(), 0u);
  }
}

TEST_F(ProcessorAdapterTest, StatusTailAndNoteOutputReachTheHost) {
  auto tail = std::make_shared<testing::TestHostTail>();
  ProcessorAdapter& processor = instance.activated(256, tail);
  RecordingProcessor& p = device_processor();
  p.status = core_device_interface::ProcessStatus::Tail;
  p.flags = core_device_interface::kTailChanged;
  p.note_output = {pelvar_event::DeviceEvent::note(DeviceEventKind::NoteOff, 0, 1, 64, -1, 0.5, 3)};
  // Splits the 100 frames into two segments of 50. The device emits its note at time 3 in each,
  // which the host sees at 3 and 50 + 3 = 53.
  in.events = {transport_at(50, 1.0)};

  const auto result = run(processor, 100);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, ProcessStatus::Tail);
  EXPECT_EQ(tail->changes, 2);  // once per segment
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.events[0].time, 3u);
  EXPECT_EQ(out.events[1].time, 53u);  // moved by the segment's start

  out.accept = 0;
  // A note that the host does not take fails the whole call instead of being lost silently.
  const auto refused = run(processor, 100);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "failed to push note output event");
}

TEST_F(ProcessorAdapterTest, AudioPathAllocatesNothing) {
  ProcessorAdapter& processor = instance.activated();
  // The transport event at frame 100 makes two segments per block, so the splitting path is
  // covered by the count as well.
  in.events = {param_value_at(10, 0, 0.2), transport_at(100, 8.0), param_value_at(150, 1, 2.0),
               note_on_at(160, 0, 1, 60)};
  // Device edits queued on the main thread, drained on the audio thread.
  for (int i = 0; i < 8; ++i)
    instance.runtime->notification_sink->send(core_device_interface::ParamGestureBegin{0});
  StereoHostAudio audio(256);
  const pelvar_transport::HostTransport transport = transport_at(0, 2.0).transport;
  EventsIn flush_in;
  flush_in.events = {param_value_at(0, 1, 1.0)};
  device_processor().note_output = {
      pelvar_event::DeviceEvent::note(DeviceEventKind::NoteOn, 0, 1, 64, -1, 0.5, 3)};

  // Everything the test itself allocates, including the queued gestures, comes before this line.
  test_support::AllocationScope allocations;
  for (int block = 0; block < 4; ++block) {
    ASSERT_TRUE(processor.process_block(HostProcessBlock{&transport, audio, in, out, 256}).ok());
    ASSERT_TRUE(processor.flush(flush_in, out).ok());
  }
  EXPECT_EQ(allocations.count(), 0u);
  // Four blocks of two segments give 8 notes, and the 8 gestures are delivered once, not again
  // with each block.
  EXPECT_EQ(out.events.size(), 8u + 8u);  // the queued gestures and one note per segment
}

// While active, a flush goes to the device processor with scaled values. The transport event is
// left out and splits nothing, so the value at time 5 keeps its time, and a tail change is still
// reported to the host.
TEST_F(ProcessorAdapterTest, ActiveFlushAppliesScaledValues) {
  auto tail = std::make_shared<testing::TestHostTail>();
  ProcessorAdapter& processor = instance.activated(256, tail);
  device_processor().flags = core_device_interface::kTailChanged;
  in.events = {param_value_at(0, 1, 2.0), transport_at(0, 1.0), param_value_at(5, 0, 0.25)};
  ASSERT_TRUE(processor.flush(in, out).ok());
  const auto& flushed = device_processor().flushed;
  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_EQ(flushed[0].value, 0.5);
  EXPECT_EQ(flushed[1].time, 5u);
  EXPECT_EQ(tail->changes, 1);

  in.events.assign(4097, param_value_at(0, 0, 0.5));
  // The flush path has the same kind of limit as processing but names its own buffer in the error.
  const auto overflow = processor.flush(in, out);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().display(), "core device parameter input event buffer overflow");
}

TEST_F(ProcessorAdapterTest, InactiveFlushAppliesEveryValueAndAnswersTheFirstFailure) {
  // Makes only the first applied value fail, so that the second shows whether the flush carries
  // on.
  instance.model->apply_input_error_for_first = pelvar_error::StatusCode::InvalidArgument;
  auto inactive = std::move(instance.adapter->initialize_processor()).value();
  // The concrete type is needed because flush is called on the adapter's own inactive processor,
  // which the host interface hands out as a general one.
  auto* flusher = inactive->as_any().downcast<InactiveProcessorAdapter>();
  ASSERT_NE(flusher, nullptr);
  in.events = {param_value_at(0, 1, 3.0), param_value_at(0, 0, 0.25)};

  const auto result = flusher->flush(in, out);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), PluginError::invalid_parameter());
  // Both values were applied in order and scaled (3.0 / 4 = 0.75), although the first one failed.
  // Stopping at the first error would lose the second.
  EXPECT_EQ(instance.model->applied_inputs,
            (std::vector<std::pair<uint32_t, double>>{{1, 0.75}, {0, 0.25}}));

  instance.model->apply_input_error_for_first.reset();
  EXPECT_TRUE(flusher->flush(in, out).ok());
}

}  // namespace
}  // namespace zorv_core_device
