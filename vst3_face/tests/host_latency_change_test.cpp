// The CLAP host that a component hands its plug-in answers the private latency-change
// extension and declines every offer; what the plug-in asks instead, a restart, reaches the
// VST3 host at the next main-thread tick.
#include "vst3_face/host_latency_change.h"

#include <gtest/gtest.h>

#include <limits>

#include "scripted_component.h"

namespace vst3_face {
namespace {

namespace kit = vst3_wrapper_kit;
using testing::Component;
using Restarts = std::vector<int32_t>;

TEST(HostLatencyChange, IsAnsweredForItsExactIdAndDeclinesEveryLatencyWithoutSideEffects) {
  Component c;
  c.scripted.latency = 64;
  ASSERT_EQ(c.vst3->setActive(true), kit::kResultOk);
  const clap_host_t* host = c.scripted.last_host;
  ASSERT_NE(host, nullptr);

  for (const char* other : {"com.quorvane.zorv.host-latency-change/1",
                            "com.quorvane.zorv.host-latency-change", "COM.QUORVANE.ZORV.HOST-LATENCY-CHANGE/0",
                            "clap.latency", ""}) {
    EXPECT_EQ(host->get_extension(host, other), nullptr) << other;
  }
  const auto* extension = static_cast<const zorv_host_latency_change_t*>(
      host->get_extension(host, ZORV_EXT_HOST_LATENCY_CHANGE));
  ASSERT_EQ(extension, &host_latency_change_extension());

  for (uint32_t latency : {0u, 64u, 65u, std::numeric_limits<uint32_t>::max()}) {
    EXPECT_FALSE(extension->request(host, latency)) << latency;
  }
  c.vst3->onIdle();
  EXPECT_EQ(c.handler.take(), Restarts{});
  EXPECT_EQ(c.vst3->getLatencySamples(), 64u);

  // A host record that carries no wrapper host cannot take anything either.
  clap_host_t bare = *host;
  bare.host_data = nullptr;
  EXPECT_FALSE(extension->request(&bare, 64));
}

TEST(HostLatencyChange, RestartAndCallbackRequestsAreCarriedOutOnceAtTheNextIdleTick) {
  Component c;
  const clap_host_t* host = c.scripted.last_host;
  c.scripted.take_calls();
  host->request_restart(host);
  host->request_restart(host);
  host->request_callback(host);
  EXPECT_EQ(c.handler.take(), Restarts{});
  EXPECT_EQ(c.scripted.take_calls(), std::vector<std::string>{});
  c.vst3->onIdle();
  EXPECT_EQ(c.handler.take(), Restarts{kit::kReloadComponent});
  EXPECT_EQ(c.scripted.take_calls(), std::vector<std::string>{"plugin.on_main_thread"});
  c.vst3->onIdle();
  EXPECT_EQ(c.handler.take(), Restarts{});
}

}  // namespace
}  // namespace vst3_face
