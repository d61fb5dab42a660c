// The face over the real brimlet_pro.clap, loaded as the wrapper kit loads it: the entry
// offers its main-thread hook, a latency query before activation is reported after it, and
// a latency change while active becomes a restart of the component.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "clap_render/brimlet_settings.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/plugin_driver.h"
#include "vst3_face/clap_as_vst3.h"
#include "vst3_wrapper_kit/recording_component_handler.h"

namespace vst3_face {
namespace {

namespace kit = vst3_wrapper_kit;
using Restarts = std::vector<int32_t>;

// The device reads and writes per-user files and the bundle writes its log: both go to a
// private folder. The bundle stays loaded, as hosts keep plug-in bundles.
class BrimletBundle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vst3_face_XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("ZORV_LOG_DIR", (root_ + "/logs").c_str(), 1);
    auto opened = clap_test_host::Bundle::open(BRIMLET_PRO_BUNDLE_PATH);
    ASSERT_TRUE(opened.ok()) << opened.error();
    bundle_ = std::move(opened).value().release();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  void SetUp() override {
    ASSERT_NE(bundle_, nullptr);
    auto library = kit::Clap::Library::set_up(bundle_->entry(), bundle_->path());
    ASSERT_TRUE(library.ok()) << library.error();
    library_ = std::move(library).value();
  }

  // An initialised component whose host hands it `handler`, set up for 48 kHz.
  std::unique_ptr<ClapAsVst3> component(kit::IComponentHandler* handler) {
    auto made = ClapAsVst3::createInstance(*library_, 0, kit::kVstAudioEffectClass);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(made->initialize("Test DAW"), kit::kResultOk);
    made->setComponentHandler(handler);
    EXPECT_EQ(made->setupProcessing(48000.0, 512), kit::kResultOk);
    return made;
  }

  static inline std::string root_;
  static inline clap_test_host::Bundle* bundle_ = nullptr;
  std::unique_ptr<kit::Clap::Library> library_;
};

TEST_F(BrimletBundle, OffersTheMainThreadHookAndReportsAnEarlyLatencyQueryAfterActivation) {
  const zorv_plugin_main_thread_hook_t* hook = library_->main_thread_hook();
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(hook->attach, nullptr);
  EXPECT_NE(hook->detach, nullptr);

  kit::RecordingComponentHandler handler;
  auto first = component(&handler);
  auto second = component(&handler);
  EXPECT_EQ(first->getLatencySamples(), 0u);  // nothing read yet
  ASSERT_EQ(first->setActive(true), kit::kResultOk);
  EXPECT_EQ(handler.take(), Restarts{kit::kLatencyChanged});
  // The defaults: 16x linear-phase oversampling with the limiter.
  EXPECT_EQ(first->getLatencySamples(), 86u);
  ASSERT_EQ(second->setActive(true), kit::kResultOk);
  EXPECT_EQ(handler.take(), Restarts{});
}

TEST_F(BrimletBundle, ALatencyChangeWhileActiveBecomesARestartOfTheComponent) {
  kit::RecordingComponentHandler handler;
  auto vst3 = component(&handler);
  ASSERT_EQ(vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(vst3->getLatencySamples(), 86u);

  // The host loads a project made with 64x oversampling: the plug-in's latency grows.
  clap_test_host::PluginDriver driver(vst3->plugin());
  clap_test_host::MemoryOStream saved;
  ASSERT_TRUE(driver.save(saved));
  auto project = clap_render::apply_brimlet_settings(saved.bytes, {.oversampling = "maximum"});
  ASSERT_TRUE(project.ok()) << project.error();
  clap_test_host::MemoryIStream loaded(*project);
  ASSERT_TRUE(driver.load(loaded));

  // Offered to the wrapper, declined, asked again as a restart, which reaches the VST3 host
  // on the next main-thread tick.
  EXPECT_EQ(handler.take(), Restarts{});
  vst3->onIdle();
  EXPECT_EQ(handler.take(), Restarts{kit::kReloadComponent});

  // The host restarts the component and reads the new latency.
  ASSERT_EQ(vst3->setActive(false), kit::kResultOk);
  ASSERT_EQ(vst3->setActive(true), kit::kResultOk);
  EXPECT_EQ(vst3->getLatencySamples(), 96u);
  EXPECT_EQ(handler.take(), Restarts{});
}

}  // namespace
}  // namespace vst3_face
