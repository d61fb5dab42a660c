/*
 * Takes the plugin adapter from creation to destruction against a device model whose fields script
 * the device's answers and record the calls it gets. Creation checks the parameter list and
 * derives the scales that turn device values in 0 to 1 into host units; ports, render mode and
 * latency are then read through the adapter. Activation yields a processor that has to be handed
 * back to `deactivate`, and the render mode is locked in between. Device errors become PluginError
 * values, or log lines where the call has no way to return them.
 */
#include "zorv_core_device/plugin_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "instance_fixture.h"
#include "zorv_log/log_capture.h"

namespace zorv_core_device {
namespace {

using pelvar_error::StatusCode;
using testing::Instance;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::RenderMode;

// Creation fails rather than build scales from bad data. A default just over 1, a NaN default and
// a reported count that disagrees with the list are all invalid state, whereas a refusal by the
// device is mapped from its status code.
TEST(CoreDevicePluginAdapter, RefusesAnInconsistentParameterList) {
  const struct {
    const char* what;
    std::function<void(testing::DeviceModel&)> setup;
    PluginError error;
  } cases[] = {
      {"default above 1", [](auto& m) { m.params = {testing::numeric_param(0, 1.0000001)}; },
       PluginError::invalid_state()},
      {"NaN default", [](auto& m) { m.params = {testing::numeric_param(0, std::nan(""))}; },
       PluginError::invalid_state()},
      {"count mismatch", [](auto& m) { m.reported_param_count = 3; }, PluginError::invalid_state()},
      {"list refused as invalid",
       [](auto& m) { m.list_params_error = StatusCode::InvalidArgument; },
       PluginError::invalid_parameter()},
      {"list refused otherwise", [](auto& m) { m.list_params_error = StatusCode::Internal; },
       PluginError::message("core device operation failed")},
  };
  for (const auto& c : cases) {
    Instance instance;
    c.setup(*instance.model);
    bool destroyed = false;
    // Hooked up before create() so that the device's destruction inside the failing call is seen.
    instance.model->on_destroyed = [&] { destroyed = true; };
    const auto created = instance.create();
    ASSERT_FALSE(created.ok()) << c.what;
    EXPECT_EQ(created.error(), c.error) << c.what;
    EXPECT_TRUE(destroyed) << c.what;
    // The failed create still destroys the device it was given, but prepare-to-delete is reserved
    // for a device that made it into an adapter.
    EXPECT_EQ(instance.model->prepared_to_delete, 0) << c.what;
  }
}

TEST(CoreDevicePluginAdapter, DescribesParametersInHostScale) {
  Instance instance;
  // The third argument is the step count: 100 steps give the host a range of 0 to 100 instead of 0
  // to 1.
  auto stepped_modulatable = testing::numeric_param(2, 0.5, 100);
  stepped_modulatable.automation = core_device_interface::ParamAutomation::Modulatable;
  auto bypass = testing::numeric_param(3, 1.0);
  bypass.automation = core_device_interface::ParamAutomation::Bypass;
  auto continuous_modulatable = testing::numeric_param(4, 0.25);
  continuous_modulatable.automation = core_device_interface::ParamAutomation::Modulatable;
  instance.model->params = {testing::choice_param(0, 5, 0.5), testing::choice_param(1, 1),
                            stepped_modulatable, bypass, continuous_modulatable};
  instance.model->values = {{0, 0.5}, {1, 0.0}};
  auto& params = *instance.build().params();

  ASSERT_EQ(params.param_count(), 5u);
  const auto choice = params.get_info(0).value();
  // Five options are numbered 0 to 4 for the host, so the maximum is 4 and the device default 0.5
  // becomes 0.5 * 4 = 2.
  EXPECT_EQ(choice.max_value, 4.0);
  EXPECT_EQ(choice.default_value, 2.0);
  EXPECT_TRUE(choice.flags.stepped && choice.flags.enumeration && choice.flags.automatable);
  EXPECT_EQ(params.get_info(1).value().max_value, 0.0);  // one option
  const auto stepped = params.get_info(2).value();
  EXPECT_EQ(stepped.max_value, 100.0);
  // The device declares this parameter modulatable, but being stepped it loses that flag and stays
  // merely automatable. The continuous parameter 4 keeps it.
  EXPECT_TRUE(stepped.flags.stepped && stepped.flags.automatable && !stepped.flags.modulatable);
  EXPECT_FALSE(stepped.flags.enumeration);
  const auto bypass_info = params.get_info(3).value();
  EXPECT_TRUE(bypass_info.flags.bypass && bypass_info.flags.automatable);
  EXPECT_TRUE(params.get_info(4).value().flags.modulatable);
  EXPECT_EQ(params.get_info(4).value().max_value, 1.0);
  // Indices run from 0 to 4 here, so 5 is the first one past the end.
  EXPECT_EQ(params.get_info(5).error(), PluginError::invalid_parameter());

  // A five-option choice at 0.5 is option 2 to the host, and back.
  EXPECT_EQ(params.get_value(0).value(), 2.0);
  EXPECT_EQ(params.value_to_text(0, 2.0).value(), std::to_string(0.5));
  // The device is asked in its own scale: host value 2.0 is divided by 4 before the text request.
  EXPECT_EQ(instance.model->text_requests.back(), (std::pair<uint32_t, double>{0, 0.5}));
  // Text is parsed by the device to 0.25 and then multiplied by 4 for the host.
  EXPECT_EQ(params.text_to_value(0, "0.25").value(), 1.0);
  // Without a scale entry (a one-option choice) values pass unchanged.
  EXPECT_EQ(params.text_to_value(1, "0.25").value(), 0.25);
}

// Unknown ids give an error rather than a default value. Reading and parsing end in
// invalid_parameter, while formatting ends in the general message.
TEST(CoreDevicePluginAdapter, ParameterQueryErrorsAreMapped) {
  Instance instance;
  auto& params = *instance.build().params();
  EXPECT_EQ(params.get_value(42).error(), PluginError::invalid_parameter());
  EXPECT_EQ(params.value_to_text(99, 0.5).error(),
            PluginError::message("core device operation failed"));
  EXPECT_EQ(params.text_to_value(99, "x").error(), PluginError::invalid_parameter());
}

TEST(CoreDevicePluginAdapter, OneSidedDevicesGetADummyBus) {
  const struct {
    std::vector<std::size_t> inputs, outputs;
    uint32_t note_inputs;
    bool dummy_in, dummy_out;
    const char* log;
  } cases[] = {
      {{},
       {2, 2},
       0,
       true,
       false,
       "zorv_core_device: added dummy input bus for output-only sync_device::Device (channels=2)"},
      {{2},
       {},
       0,
       false,
       true,
       "zorv_core_device: added dummy output bus for input-only sync_device::Device (channels=2)"},
      {{}, {2}, 1, false, false, nullptr},  // an instrument takes notes, not audio
      {{}, {}, 0, false, false, nullptr},
  };
  for (const auto& c : cases) {
    // Capturing has to start before the instance is built, since the dummy bus is announced
    // somewhere between building and fetching the ports.
    zorv_log::LogCapture capture;
    Instance instance;
    instance.model->audio_inputs = c.inputs;
    instance.model->audio_outputs = c.outputs;
    instance.model->note_inputs = c.note_inputs;
    auto ports = instance.build().audio_ports();
    const auto records = capture.take();
    if (c.log) {
      // Exactly one record is expected, so announcing the bus again would fail here.
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].message, c.log);
      EXPECT_EQ(records[0].target, "zorv_core_device::ports");
      EXPECT_EQ(records[0].level, zorv_log::Level::Info);
    } else {
      EXPECT_TRUE(records.empty());
    }
    // The dummy replaces a count of zero with one; otherwise the device's own bus count is passed
    // on.
    EXPECT_EQ(ports->audio_port_count(true), c.dummy_in ? 1u : c.inputs.size());
    EXPECT_EQ(ports->audio_port_count(false), c.dummy_out ? 1u : c.outputs.size());
    if (c.dummy_in) {
      const auto info = ports->audio_port_info(5, true);  // any index answers the dummy
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(info->name, "In");
      EXPECT_EQ(info->id, 1u);
      EXPECT_EQ(info->channel_count, 2u);
      EXPECT_EQ(info->port_type, zorv_clap_adapter::AudioPortType::Stereo);
      EXPECT_TRUE(info->is_main);
    }
    if (c.dummy_out) {
      EXPECT_EQ(ports->audio_port_info(0, false)->name, "Out");
    }
  }
}

TEST(CoreDevicePluginAdapter, DescribesRealPorts) {
  Instance instance;
  instance.model->audio_inputs = {1, 1};
  instance.model->note_inputs = 1;
  auto& adapter = instance.build();
  auto ports = adapter.audio_ports();
  const auto first = ports->audio_port_info(0, true).value();
  // Port ids are the index plus one, so index 0 has id 1 and index 1 has id 2. Only the first port
  // of a direction is the main one.
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.name, "Inp0");
  EXPECT_TRUE(first.is_main && first.supports_64bits && first.requires_common_sample_size);
  EXPECT_FALSE(first.prefers_64bits || first.in_place_pair.has_value());
  EXPECT_EQ(first.port_type, zorv_clap_adapter::AudioPortType::Mono);
  const auto second = ports->audio_port_info(1, true).value();
  EXPECT_EQ(second.id, 2u);
  EXPECT_FALSE(second.is_main);
  EXPECT_FALSE(ports->audio_port_info(2, true).has_value());

  const auto notes = adapter.note_ports()->note_port_info(0, true).value();
  EXPECT_EQ(notes.name, "Notes 0");
  EXPECT_EQ(notes.id, 1u);
  // 0xB has bits 0, 1 and 3 set, and the preferred dialect, 1, is one of those bits.
  EXPECT_EQ(notes.supported_dialects, 0xBu);
  EXPECT_EQ(notes.preferred_dialect, 1u);
  EXPECT_FALSE(adapter.note_ports()->note_port_info(1, true).has_value());

  zorv_log::LogCapture capture;
  // The error is switched on after the port view exists, so the failing call must be asking the
  // device at that moment. The answer is an optional with no room for an error, which is why the
  // cause goes to the log.
  instance.model->audio_port_error = StatusCode::Internal;
  EXPECT_FALSE(ports->audio_port_info(0, false).has_value());
  EXPECT_TRUE(
      capture.contains("failed to get audio port 0 (is_input=Output): [INTERNAL] port trouble"));
}

TEST(CoreDevicePluginAdapter, PortConfigurationIsCheckedBeforeTheDeviceSeesIt) {
  Instance instance;
  instance.model->audio_outputs = {2, 2};
  auto ports = instance.build().configurable_audio_ports();
  ASSERT_NE(ports, nullptr);
  // With two outputs the valid indices are 0 and 1, so the adapter turns down index 3 by itself
  // and the device is offered no layout.
  const zorv_clap_adapter::AudioPortLayoutRequest out_of_range[] = {
      {.port_index = 3, .channel_count = 1, .is_input = false}};
  EXPECT_FALSE(ports->can_apply_audio_port_configuration(out_of_range));
  EXPECT_EQ(ports->apply_audio_port_configuration(out_of_range).error(),
            PluginError::invalid_state());
  EXPECT_TRUE(instance.model->layouts_offered.empty());

  const zorv_clap_adapter::AudioPortLayoutRequest mono_second[] = {
      {.port_index = 1, .channel_count = 1, .is_input = false}};
  EXPECT_TRUE(ports->can_apply_audio_port_configuration(mono_second));
  ASSERT_EQ(instance.model->layouts_offered.size(), 1u);
  // A request names only the ports it changes, but the device is offered a complete layout: output
  // 1 becomes mono and the input that was not mentioned is still present.
  EXPECT_EQ(instance.model->layouts_offered[0].outputs[1].channel_count, 1u);
  EXPECT_EQ(instance.model->layouts_offered[0].inputs.size(), 1u);
}

TEST(CoreDevicePluginAdapter, LatencyChangedComparesWithThePreviousActivation) {
  Instance instance;
  auto& adapter = instance.build();
  const struct {
    uint32_t latency;
    // Expected answer against the activation before it. The first step compares with a starting
    // latency of 0, so 0 is no change; then 0 to 64 is one, 64 to 64 is not, and 64 to 0 is one
    // again.
    bool changed;
  } steps[] = {{0, false}, {64, true}, {64, false}, {0, true}};
  for (const auto& step : steps) {
    instance.model->latency = step.latency;
    auto result = instance.activate();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->latency_changed, step.changed) << step.latency;
    EXPECT_EQ(adapter.latency()->latency_frames(), step.latency);
    // The processor is handed back each round so that the next activation starts from an inactive
    // adapter.
    ASSERT_TRUE(adapter.deactivate(std::move(result->processor)).ok());
  }
}

TEST(CoreDevicePluginAdapter, ActivationPassesFramesRateAndRenderMode) {
  Instance instance;
  auto& adapter = instance.build();
  // The mode has to be chosen before activation, because it is passed to the device as part of the
  // activation settings.
  ASSERT_TRUE(adapter.render()->set_render_mode(RenderMode::Offline).ok());
  auto active = instance.activate(512);
  ASSERT_TRUE(active.ok());
  ASSERT_EQ(instance.model->activations.size(), 1u);
  EXPECT_EQ(instance.model->activations[0].max_frames, 512u);
  EXPECT_EQ(instance.model->activations[0].sample_rate, 48000.0);
  EXPECT_TRUE(instance.model->activations[0].offline);
  // While active the render mode in force cannot change.
  EXPECT_EQ(adapter.render()->set_render_mode(RenderMode::Realtime).error(),
            PluginError::requires_inactive());
  ASSERT_TRUE(adapter.deactivate(std::move(active->processor)).ok());
  EXPECT_TRUE(adapter.render()->set_render_mode(RenderMode::Realtime).ok());
}

TEST(CoreDevicePluginAdapter, ActivationFailuresAreMapped) {
  Instance instance;
  auto& adapter = instance.build();
  // InvalidArgument has its own plugin error, while Internal falls back to the general message.
  instance.model->activate_error = StatusCode::InvalidArgument;
  EXPECT_EQ(instance.activate().error(), PluginError::invalid_parameter());
  instance.model->activate_error = StatusCode::Internal;
  EXPECT_EQ(instance.activate().error().display(), "core device operation failed");
  // Still inactive: the render mode may change and the next activation works.
  EXPECT_TRUE(adapter.render()->set_render_mode(RenderMode::Offline).ok());
  instance.model->activate_error.reset();
  EXPECT_TRUE(instance.activate().ok());
}

TEST(CoreDevicePluginAdapter, RenderModeLockIsHeldAcrossDeviceActivationOnly) {
  Instance instance;
  auto& adapter = instance.build();
  auto render = adapter.render();
  // During Device::activate the render-mode lock is held: a mode change from another thread
  // waits and then meets the activated instance.
  std::future<zorv_clap_adapter::PluginStatus> during_activate;
  instance.model->on_activate = [&] {
    // The callback must not wait for this thread, which is blocked on the lock that the activating
    // thread holds; waiting would deadlock. The future lives outside the callback for the same
    // reason, as the destructor of a future from std::async waits for its task.
    during_activate = std::async(std::launch::async,
                                 [&] { return render->set_render_mode(RenderMode::Offline); });
  };
  // During Device::deactivate only the device lock is held: the same change goes through.
  zorv_clap_adapter::PluginStatus during_deactivate = base::Unit{};
  instance.model->on_deactivate = [&] {
    // Joining inside the callback is deliberate: if the render-mode lock were held during
    // deactivation, this thread could not finish and the test would hang.
    std::thread([&] { during_deactivate = render->set_render_mode(RenderMode::Realtime); }).join();
  };

  auto active = instance.activate();
  ASSERT_TRUE(active.ok());
  // It is only now, with activation over and the lock released, that the waiting thread can finish
  // and be collected.
  EXPECT_EQ(during_activate.get().error(), PluginError::requires_inactive());
  ASSERT_TRUE(adapter.deactivate(std::move(active->processor)).ok());
  EXPECT_TRUE(during_deactivate.ok());
}

TEST(CoreDevicePluginAdapter, ForeignProcessorCannotBeDeactivated) {
  // A complete processor whose only fault is its type: as_any() exposes a Foreign, which is not
  // what the adapter's activation hands out.
  struct Foreign final : zorv_clap_adapter::ActiveProcessor {
    zorv_clap_adapter::AnyProcessor as_any() override {
      return zorv_clap_adapter::AnyProcessor(this);
    }
    void reset() override {}
    zorv_clap_adapter::PluginResult<zorv_clap_adapter::ProcessStatus> process(
        zorv_clap_adapter::ProcessContext&) override {
      return zorv_clap_adapter::ProcessStatus::Continue;
    }
    zorv_clap_adapter::PluginStatus flush_params(const zorv_clap_adapter::InputEvents&,
                                                 zorv_clap_adapter::OutputEvents&) override {
      return base::Unit{};
    }
  };
  Instance instance;
  auto& adapter = instance.build();
  EXPECT_EQ(adapter.deactivate(std::make_unique<Foreign>()).error(), PluginError::invalid_state());
  // The type is checked before the device is involved, so a wrong processor does not stop the
  // running device.
  EXPECT_EQ(instance.model->deactivations, 0);
}

TEST(CoreDevicePluginAdapter, FailedDeviceDeactivationLeavesTheInstanceUsable) {
  zorv_log::LogCapture capture;
  Instance instance;
  auto& adapter = instance.build();
  auto active = instance.activate();
  ASSERT_TRUE(active.ok());
  instance.model->deactivate_error = StatusCode::Internal;
  auto inactive = adapter.deactivate(std::move(active->processor));
  // A device that fails to deactivate is logged but not reported as an error. The host still gets
  // an inactive processor and can carry on from there.
  ASSERT_TRUE(inactive.ok());
  EXPECT_NE(*inactive, nullptr);
  EXPECT_TRUE(capture.contains("device deactivate failed: [INTERNAL] no"));
  EXPECT_TRUE(adapter.render()->set_render_mode(RenderMode::Offline).ok());
  instance.model->deactivate_error.reset();
  // Activating with the processor just returned shows that it can really be used again.
  EXPECT_TRUE(adapter.activate({nullptr, 48000.0, 1, 64}, std::move(*inactive)).ok());
}

TEST(CoreDevicePluginAdapter, DestroyPreparesTheDeviceAndTheKeepAliveOutlivesIt) {
  // Declared first so that it outlives the objects whose destruction writes to it.
  std::vector<std::string> order;
  auto model = std::make_shared<testing::DeviceModel>();
  model->on_destroyed = [&] { order.push_back("device"); };
  testing::TestHost host;
  CoreDevicePluginRuntime runtime(host.plugin_host());
  // A shared_ptr holding null still runs its custom deleter when the last owner lets go, which
  // makes the moment of release visible.
  std::shared_ptr<void> keep_alive(nullptr, [&](void*) { order.push_back("keep-alive"); });
  auto adapter = CoreDevicePluginAdapter::create(std::make_unique<testing::TestDevice>(model),
                                                 {nullptr, keep_alive, runtime});
  // Drops the test's own reference. Otherwise the deleter would run at the end of the test and not
  // with the adapter.
  keep_alive.reset();
  ASSERT_TRUE(adapter.ok());
  (*adapter)->destroy();
  EXPECT_EQ(model->prepared_to_delete, 1);
  adapter->reset();
  // The device must go first, because the keep-alive may hold things that the device needs until
  // its end.
  EXPECT_EQ(order, (std::vector<std::string>{"device", "keep-alive"}));
}

// Creating an adapter passes its parameter scales to the runtime's sink, which accepts them once.
// A second adapter on the same runtime therefore ends the process, so each adapter needs a runtime
// of its own.
TEST(CoreDevicePluginAdapterDeathTest, ScalesAreGivenToTheSinkOnce) {
  testing::TestHost host;
  CoreDevicePluginRuntime runtime(host.plugin_host());
  auto first = CoreDevicePluginAdapter::create(
      std::make_unique<testing::TestDevice>(std::make_shared<testing::DeviceModel>()),
      {nullptr, nullptr, runtime});
  ASSERT_TRUE(first.ok());
  EXPECT_DEATH((void)CoreDevicePluginAdapter::create(
                   std::make_unique<testing::TestDevice>(std::make_shared<testing::DeviceModel>()),
                   {nullptr, nullptr, runtime}),
               "internal error: entered unreachable code: parameter scaling must be initialized "
               "exactly once");
}

}  // namespace
}  // namespace zorv_core_device
