// The processors driven through the CLAP layer's own records, as the process and flush
// callbacks hand them over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "clap_abi/events.h"
#include "clap_test_host/plugin_driver.h"
#include "instance_fixture.h"
#include "test_support/alloc_counter.h"
#include "zorv_clap_adapter/interface/events.h"
#include "zorv_clap_adapter/interface/process_buffer.h"

namespace zorv_core_device {
namespace {

using testing::Instance;
using zorv_clap_adapter::InputEvents;
using zorv_clap_adapter::OutputEvents;
using zorv_clap_adapter::ProcessContext;

// A host input list over events laid out by the test.
struct ClapInputList {
  std::vector<const clap_event_header_t*> events;
  clap_input_events_t list{this, &size, &get};

  static uint32_t size(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<const ClapInputList*>(l->ctx)->events.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
    return static_cast<const ClapInputList*>(l->ctx)->events[i];
  }
};

// A host output list keeping the type and parameter id of what it is given.
struct ClapOutputList {
  ClapOutputList() { received.reserve(64); }
  std::vector<std::pair<uint16_t, uint32_t>> received;
  clap_output_events_t list{this, &try_push};

  static bool try_push(const clap_output_events_t* l, const clap_event_header_t* e) {
    uint32_t id = 0;
    if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
      id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
    if (e->type == CLAP_EVENT_PARAM_VALUE)
      id = reinterpret_cast<const clap_event_param_value_t*>(e)->param_id;
    static_cast<ClapOutputList*>(l->ctx)->received.emplace_back(e->type, id);
    return true;
  }
};

clap_event_transport_t transport_at(uint32_t time, int64_t beats) {
  clap_event_transport_t t{};
  t.header = {sizeof(t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  t.flags = CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
  t.song_pos_beats = beats * CLAP_BEATTIME_FACTOR;
  return t;
}

struct StereoBlock {
  explicit StereoBlock(uint32_t frames)
      : in(2, std::vector<float>(frames, 1.0f)), out(2, std::vector<float>(frames)) {
    in_ptrs = {in[0].data(), in[1].data()};
    out_ptrs = {out[0].data(), out[1].data()};
    input = {in_ptrs.data(), nullptr, 2, 0, 0};
    output = {out_ptrs.data(), nullptr, 2, 0, 0};
  }
  std::vector<std::vector<float>> in, out;
  std::vector<float*> in_ptrs, out_ptrs;
  clap_audio_buffer_t input{}, output{};
};

TEST(ClapProcessCall, BlockIsSplitAtTheTransportEventAndOutputIsDrained) {
  Instance instance;
  instance.model->params = {testing::numeric_param(0), testing::numeric_param(1, 0.0, 4)};
  instance.build();
  ProcessorAdapter& processor = instance.activated();
  instance.runtime->notification_sink->send(core_device_interface::ParamGestureBegin{1});
  instance.runtime->notification_sink->send(
      core_device_interface::ParamValueChanged{"", {}, 0.5, 1, true});

  const auto transport = transport_at(100, 8);
  const auto value = clap_test_host::make_param_value_event(120, 1, 2.0);
  ClapInputList in;
  in.events = {&transport.header, &value.header};
  ClapOutputList out;
  StereoBlock block(256);
  const InputEvents input(&in.list);
  OutputEvents output(&out.list);
  auto audio =
      zorv_clap_adapter::AudioProcessBuffer::validate(&block.input, 1, &block.output, 1, 256);
  ASSERT_TRUE(audio.ok());
  auto block_transport = zorv_clap_adapter::convert_transport(transport_at(0, 4));
  ProcessContext context{block_transport, *audio, input, output, 256};

  test_support::AllocationScope allocations;
  const auto status = processor.process(context);
  EXPECT_EQ(allocations.count(), 0u);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, zorv_clap_adapter::ProcessStatus::Continue);

  const auto& p = *instance.device->processor;
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.segments[0].offset, 0u);
  EXPECT_EQ(p.segments[0].length, 100u);
  EXPECT_EQ(p.segments[1].offset, 100u);
  EXPECT_EQ(p.segments[1].length, 156u);
  EXPECT_EQ(p.segments[0].play_head->beat_position, 4.0);
  EXPECT_EQ(p.segments[1].play_head->beat_position, 8.0);
  ASSERT_EQ(p.events.size(), 1u);
  EXPECT_EQ(p.events[0].time, 20u);
  EXPECT_EQ(p.events[0].value, 0.5);
  EXPECT_EQ(block.out[1][255], 2.0f);
  EXPECT_EQ(out.received, (std::vector<std::pair<uint16_t, uint32_t>>{
                              {CLAP_EVENT_PARAM_GESTURE_BEGIN, 1}, {CLAP_EVENT_PARAM_VALUE, 1}}));
}

TEST(ClapProcessCall, InactiveFlushReadsTheHostList) {
  Instance instance;
  instance.model->params = {testing::choice_param(3, 5)};
  instance.build();
  auto inactive = std::move(instance.adapter->initialize_processor()).value();
  const auto value = clap_test_host::make_param_value_event(0, 3, 2.0);
  ClapInputList in;
  in.events = {&value.header};
  ClapOutputList out;
  const InputEvents input(&in.list);
  OutputEvents output(&out.list);
  ASSERT_TRUE(inactive->flush_params(input, output).ok());
  EXPECT_EQ(instance.model->applied_inputs, (std::vector<std::pair<uint32_t, double>>{{3, 0.5}}));
}

}  // namespace
}  // namespace zorv_core_device
