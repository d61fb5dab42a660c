// The component's latency cache: a latency query that the host makes while the component
// is inactive is answered from the cache and reported as a change once the next activation
// has read the plug-in's latency.
#include <gtest/gtest.h>

#include "scripted_component.h"

namespace vst3_face {
namespace {

namespace kit = vst3_wrapper_kit;
using testing::Component;
using Restarts = std::vector<int32_t>;

TEST(LatencyCache, InactiveQueriesAreAnsweredFromTheCacheAndReportedOnceAtTheNextActivation) {
  Component c;
  c.scripted.latency = 64;
  // Before the first activation nothing is cached yet; however often the host asks, the
  // activation reports one change.
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  EXPECT_EQ(c.handler.take(), Restarts{});
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.handler.take(), Restarts{kit::kLatencyChanged});
  EXPECT_EQ(c.vst3->getLatencySamples(), 64u);

  // Deactivated, the component keeps answering the latency of its last activation.
  ASSERT_EQ(c.vst3->setActive(false), kit::kResultOk);
  c.scripted.latency = 128;
  EXPECT_EQ(c.vst3->getLatencySamples(), 64u);
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.handler.take(), Restarts{kit::kLatencyChanged});
  EXPECT_EQ(c.vst3->getLatencySamples(), 128u);
  EXPECT_EQ(c.handler.take(), Restarts{});
}

TEST(LatencyCache, ActivationsWithoutAnInactiveQueryReportNothing) {
  Component c;
  c.scripted.latency = 32;
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.vst3->getLatencySamples(), 32u);
  ASSERT_EQ(c.vst3->setActive(false), kit::kResultOk);
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  // Reading the latency while active answers the plug-in's current value.
  c.scripted.latency = 48;
  EXPECT_EQ(c.vst3->getLatencySamples(), 48u);
  EXPECT_EQ(c.handler.take(), Restarts{});
}

TEST(LatencyCache, AFailedActivationKeepsTheMissedQueryForTheNextSuccessfulOne) {
  Component c;
  c.scripted.latency = 16;
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  c.scripted.activate_succeeds = false;
  EXPECT_EQ(c.vst3->setActive(true), kit::kResultFalse);
  EXPECT_EQ(c.handler.take(), Restarts{});
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  c.scripted.activate_succeeds = true;
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.handler.take(), Restarts{kit::kLatencyChanged});
}

TEST(LatencyCache, WithoutAComponentHandlerTheMissedQueryIsDroppedAtActivation) {
  Component c;
  c.scripted.latency = 16;
  c.vst3->setComponentHandler(nullptr);
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  // The handler given later hears of no old query.
  c.vst3->setComponentHandler(&c.handler);
  ASSERT_EQ(c.vst3->setActive(false), kit::kResultOk);
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.handler.take(), Restarts{});
}

TEST(LatencyCache, APluginWithoutALatencyExtensionAlwaysAnswersZeroAndReportsNothing) {
  Component c({.plugin_has_latency = false});
  c.scripted.latency = 99;
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  ASSERT_EQ(c.vst3->setActive(false), kit::kResultOk);
  EXPECT_EQ(c.vst3->getLatencySamples(), 0u);
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(c.handler.take(), Restarts{});
}

}  // namespace
}  // namespace vst3_face
