/*
 * Tests the path from a device notification to the host. A notification given to the sink either
 * becomes an event in the parameter output queue, with a flush request to the host, or goes
 * straight to a host callback. Queued events come out only when the queue is drained, so the tests
 * send first, drain next and then read what was collected. The tests at the end drive the queue
 * alone, through refusal, growth and a writer running against a drain.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "instance_fixture.h"
#include "test_support/alloc_counter.h"
#include "zorv_core_device/host_notification_sink.h"
#include "zorv_core_device/param_output_queue.h"

namespace zorv_core_device {
namespace {

namespace cdi = core_device_interface;
using testing::EventsOut;
using zorv_pelvar_common::HostEventKind;

// The host is declared before the sink because the sink's initializer calls host.plugin_host().
struct SinkFixture {
  testing::TestHost host;
  std::shared_ptr<HostNotificationSink> sink = create_host_notification_sink(host.plugin_host());
  EventsOut out;

  void drain() { sink->param_output_queue()->drain(out); }
};

TEST(HostNotificationSink, ParameterNotificationsBecomeQueuedEventsWithAFlushEach) {
  SinkFixture f;
  // This gives parameter 7 a scale of 10, so the 0.5 sent below has to leave the queue as 5.0.
  f.sink->init_param_scales(std::make_shared<const ParamScaleTable>(
      std::vector<cdi::DeviceParamInfo>{testing::numeric_param(7, 0.0, 10)}));

  f.sink->send(cdi::ParamGestureBegin{7});
  f.sink->send(cdi::ParamValueChanged{"5", {}, 0.5, 7, true});
  f.sink->send(cdi::ParamValueChanged{"6", {}, 0.6, 7, false});  // not for the host
  f.sink->send(cdi::ParamGestureEnd{7});
  // Four sends give three flushes: the value marked false is neither queued nor flushed.
  EXPECT_EQ(f.host.params->flushes, 3);

  f.drain();
  ASSERT_EQ(f.out.events.size(), 3u);
  EXPECT_EQ(f.out.events[0].kind, HostEventKind::ParamGestureBegin);
  const auto& value = f.out.events[1];
  EXPECT_EQ(value.kind, HostEventKind::ParamValue);
  EXPECT_EQ(value.param_id, 7u);
  EXPECT_EQ(value.value, 5.0);
  EXPECT_EQ(value.time, 0u);
  // In CLAP, -1 is a wildcard, so the value addresses the whole parameter and not one note.
  EXPECT_EQ(value.note_id, -1);
  EXPECT_EQ(value.port, -1);
  EXPECT_EQ(value.channel, -1);
  EXPECT_EQ(value.key, -1);
  EXPECT_EQ(f.out.events[2].kind, HostEventKind::ParamGestureEnd);
}

TEST(HostNotificationSink, ValuesUseScaleOneUntilTheScalesAreSet) {
  SinkFixture f;
  f.sink->send(cdi::ParamValueChanged{"", {}, 0.5, 7, true});
  f.drain();
  ASSERT_EQ(f.out.events.size(), 1u);
  EXPECT_EQ(f.out.events[0].value, 0.5);
}

TEST(HostNotificationSink, OtherNotificationsGoStraightToTheHost) {
  SinkFixture f;
  f.sink->send(cdi::RestartRequested{});
  f.sink->send(cdi::LatencyChanged{128});
  f.sink->send(cdi::CustomPropertyChanged{"brimlet.phase-mode"});
  f.sink->send(cdi::CustomEvent{std::make_shared<const std::any>(1)});
  EXPECT_EQ(f.host.lifecycle->restarts, 1);
  EXPECT_EQ(f.host.lifecycle->latency_requests, std::vector<uint32_t>{128});
  EXPECT_EQ(f.sink->latency_cell()->load(), 0u);  // only activation changes the latency
  EXPECT_EQ(f.host.state->dirty, 1);
  EXPECT_EQ(f.host.params->flushes, 0);
  EXPECT_EQ(f.sink->param_output_queue()->len(), 0u);
}

TEST(HostNotificationSink, LunaThroughVst3DropsRestartAndLatencyRequests) {
  testing::TestHost host;
  auto plugin_host = host.plugin_host(zorv_clap_adapter::PluginFormat::Vst3);
  zorv_host_context::DetectedHost luna;
  luna.name = "LUNA";
  luna.kind = zorv_host_context::HostKind::Luna;
  // The context has to be in place before the sink is created, since the sink is handed
  // plugin_host as it stands at that moment.
  plugin_host.host_context =
      zorv_clap_adapter::HostContext(luna, zorv_clap_adapter::PluginFormat::Vst3, {});
  auto sink = create_host_notification_sink(plugin_host);
  sink->send(cdi::RestartRequested{});
  sink->send(cdi::LatencyChanged{64});
  EXPECT_EQ(host.lifecycle->restarts, 0);
  EXPECT_TRUE(host.lifecycle->latency_requests.empty());
}

TEST(ParamOutputQueue, RefusedEventsWaitForTheNextDrainInOrder) {
  // Without host params a push still queues its event; there is just no host to ask for a flush.
  ParamOutputQueue queue(nullptr);
  for (uint32_t id = 0; id < 3; ++id) queue.push({QueuedParamEvent::Kind::GestureBegin, id, 0.0});
  EventsOut out;
  out.accept = 2;
  // Ids 0 and 1 are taken and id 2 is refused, so it must stay at the front of the queue.
  queue.drain(out);
  ASSERT_EQ(out.events.size(), 2u);
  out.events.clear();
  queue.drain(out);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].param_id, 2u);
}

TEST(ParamOutputQueue, GrowsOnTheWriterSideAndDrainsWithoutAllocating) {
  ParamOutputQueue queue(nullptr);
  EventsOut out;
  uint32_t next = 0;
  // Fill past the first capacity with the ring's start moved, so growing has to unwrap it.
  for (; next < 1000; ++next) queue.push({QueuedParamEvent::Kind::Value, next, 0.0});
  // Taking 600 of the 1000 leaves 400 queued; the 1500 pushed next make 1900 waiting, ids 600 to
  // 2499.
  out.accept = 600;
  queue.drain(out);
  for (; next < 2500; ++next) queue.push({QueuedParamEvent::Kind::Value, next, 0.0});

  out.accept = std::numeric_limits<std::size_t>::max();
  // Reserved before the allocation count starts, so growth of the test's own vector cannot be
  // mistaken for an allocation by the queue.
  out.events.reserve(4000);
  test_support::AllocationScope allocations;
  queue.drain(out);
  EXPECT_EQ(allocations.count(), 0u);
  ASSERT_EQ(out.events.size(), 2500u);
  for (uint32_t i = 0; i < 2500; ++i) ASSERT_EQ(out.events[i].param_id, i);
}

TEST(ParamOutputQueue, ConcurrentWriterAndDrainLoseNothing) {
  auto params = std::make_shared<testing::TestHostParams>();
  ParamOutputQueue queue(params);
  constexpr uint32_t kEvents = 20000;
  EventsOut out;
  out.events.reserve(kEvents);
  // Both threads wait here for each other, so that pushes and drains really overlap.
  std::latch start(2);
  std::thread writer([&] {
    start.arrive_and_wait();
    for (uint32_t i = 0; i < kEvents; ++i) queue.push({QueuedParamEvent::Kind::Value, i, 0.0});
  });
  start.arrive_and_wait();
  while (out.events.size() < kEvents) queue.drain(out);
  // The last event can be drained before its push has returned, so the flush count is final only
  // after the join.
  writer.join();
  EXPECT_EQ(params->flushes.load(), static_cast<int>(kEvents));
  for (uint32_t i = 0; i < kEvents; ++i) ASSERT_EQ(out.events[i].param_id, i);
}

}  // namespace
}  // namespace zorv_core_device
