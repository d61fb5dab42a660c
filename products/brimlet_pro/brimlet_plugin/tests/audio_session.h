// An instance of the real brimlet_pro.clap driven on the audio path as a host drives it:
// created from the loaded bundle, its device settings put in through the state extension (as
// a host restores a project), activated, and fed short blocks of loud noise with parameter
// changes inside them, in 32-bit or 64-bit buffers. Ports, event lists and the transport are
// built before the blocks run, so handing a block over allocates and locks nothing on the
// host's side. One thread; one session per case.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brimlet_core_device/device_latency.h"
#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/state_records.h"
#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "parameters/parameter_table.h"
#include "test_support/scratch_home.h"
#include "zorv_core_device/state_envelope.h"

namespace brimlet_plugin::testing {

namespace bcd = brimlet_core_device;
using bcd::parameters::BrimletParamId;
using bcd::parameters::OversamplingMode;
using bcd::parameters::PhaseMode;
using bcd::parameters::StrictCeiling;

// Loaded once and never unloaded, as hosts keep plug-in bundles.
inline clap_test_host::Bundle& brimlet_bundle() {
  static clap_test_host::Bundle* bundle = [] {
    auto opened = clap_test_host::Bundle::open(BRIMLET_PRO_BUNDLE_PATH);
    if (!opened.ok()) {
      ADD_FAILURE() << opened.error();
      std::abort();
    }
    return std::move(opened).value().release();
  }();
  return *bundle;
}

// A Brimlet Pro plug-in object from the loaded bundle for `host`, not yet initialised; null
// when the factory refuses.
inline const clap_plugin_t* create_brimlet(const clap_host_t* host) {
  const clap_plugin_factory_t* factory = brimlet_bundle().plugin_factory();
  return factory->create_plugin(factory, host, "com.quor-vane.brimlet-pro");
}

// A test with the loaded bundle's entry initialised, its logs in the test's temporary
// folder and a private home for the files the device writes.
class InitialisedBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZORV_LOG_DIR", ::testing::TempDir().c_str(), 1);
    ASSERT_TRUE(brimlet_bundle().init());
  }
  void TearDown() override { brimlet_bundle().deinit(); }

  test_support::ScratchHome home_;
};

// The settings a host can only reach through the saved state.
struct DeviceSettings {
  OversamplingMode mode = OversamplingMode::Quality;
  uint32_t custom_factor = 8;
  PhaseMode phase = PhaseMode::LinearPhase;
  StrictCeiling strict_ceiling = StrictCeiling::Limiter;
};

inline std::string describe(const DeviceSettings& s) {
  return std::to_string(bcd::oversampling_factor(static_cast<uint32_t>(s.mode), s.custom_factor)) +
         "x (" + std::string(bcd::command_value(s.mode)) + ") " +
         std::string(bcd::command_value(s.phase)) + ", strict ceiling " +
         std::string(bcd::command_value(s.strict_ceiling));
}

// Every oversampling mode, the custom one with a factor no named mode has.
inline std::vector<DeviceSettings> every_oversampling(PhaseMode phase, StrictCeiling strict) {
  std::vector<DeviceSettings> all;
  for (OversamplingMode mode :
       {OversamplingMode::Off, OversamplingMode::Balanced, OversamplingMode::Quality,
        OversamplingMode::Ultra, OversamplingMode::Maximum}) {
    all.push_back({mode, 8, phase, strict});
  }
  all.push_back({OversamplingMode::Custom, 2, phase, strict});
  return all;
}

// The latency the device owes the host for the settings, by the device's own rule.
inline uint32_t expected_latency(const DeviceSettings& s, double sample_rate) {
  bcd::parameters::BrimletControlState controls;
  controls.set_oversampling_mode(s.mode);
  controls.set_custom_factor(s.custom_factor);
  controls.set_phase_mode(s.phase);
  controls.set_strict_ceiling(s.strict_ceiling);
  return bcd::settings_latency(controls, sample_rate);
}

using ParamValues = std::vector<std::pair<BrimletParamId, double>>;  // normalised values

// The instance's saved state with the settings and the parameter values put into it, as a
// project keeps it; none (with a test failure) when the state does not save or read.
inline std::optional<std::vector<uint8_t>> project_state(const clap_test_host::PluginDriver& driver,
                                                         const DeviceSettings& s,
                                                         const ParamValues& params = {}) {
  clap_test_host::MemoryOStream saved;
  if (!driver.save(saved)) {
    ADD_FAILURE() << "the state did not save";
    return std::nullopt;
  }
  auto decoded = zorv_core_device::decode_state_envelope(saved.bytes);
  if (!decoded.ok()) {
    ADD_FAILURE() << decoded.error().reason;
    return std::nullopt;
  }
  core_device_interface::DevicePersistentState state = std::move(decoded).value();
  auto oversampling = bcd::read_oversampling_property(state.custom_properties);
  if (!oversampling.ok()) {
    ADD_FAILURE() << "no oversampling record";
    return std::nullopt;
  }
  bcd::OversamplingSettings o = oversampling.value();
  o.mode = static_cast<uint32_t>(s.mode);
  o.custom_factor = s.custom_factor;
  o.strict_ceiling = s.strict_ceiling;
  const auto bytes = [](const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  state.custom_properties[std::string(bcd::kOversamplingKey)] = bytes(bcd::write_record(o));
  state.custom_properties[std::string(bcd::kPhaseModeKey)] = bytes(
      bcd::write_record(bcd::PhaseModePersistentState{std::string(bcd::command_value(s.phase))}));
  for (const auto& [row, value] : params) state.params[bcd::parameters::param_id(row)] = value;
  return zorv_core_device::encode_state_envelope(state);
}

// Saves the instance's state, puts the settings and the parameter values into it and loads
// it back.
inline ::testing::AssertionResult restore_settings(const clap_test_host::PluginDriver& driver,
                                                   const DeviceSettings& s,
                                                   const ParamValues& params = {}) {
  auto project = project_state(driver, s, params);
  if (!project) return ::testing::AssertionFailure() << "no project state";
  clap_test_host::MemoryIStream load(std::move(*project));
  if (!driver.load(load)) return ::testing::AssertionFailure() << "the state did not load";
  return ::testing::AssertionSuccess();
}

// An output event list that takes every event without storing it (storing would allocate
// on the host's side, inside the counted call).
class DiscardingOutput {
 public:
  DiscardingOutput() {
    list_.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
  }
  const clap_output_events_t* get() const { return &list_; }

 private:
  clap_output_events_t list_{};
};

class AudioSession {
 public:
  static constexpr double kSampleRate = 48000.0;
  static constexpr uint32_t kMaxFrames = 64;
  static constexpr uint32_t kChannels = 2;

  AudioSession()
      : in32_({kChannels}, kMaxFrames, true, false),
        out32_({kChannels}, kMaxFrames, true, false),
        in64_({kChannels}, kMaxFrames, false, true),
        out64_({kChannels}, kMaxFrames, false, true) {}
  ~AudioSession() {
    if (driver_ == nullptr) return;
    if (processing_) driver_->stop_processing();
    if (active_) driver_->deactivate();
    driver_->destroy();
  }
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  // Creates and initialises the instance, restores the settings, activates and starts it.
  ::testing::AssertionResult start(const DeviceSettings& settings, const ParamValues& params = {}) {
    const clap_plugin_t* plugin = create_brimlet(host_.get());
    if (plugin == nullptr) return ::testing::AssertionFailure() << "not created";
    driver_ = std::make_unique<clap_test_host::PluginDriver>(plugin);
    if (!driver_->init()) return ::testing::AssertionFailure() << "init refused";
    for (uint32_t i = 0; i < driver_->param_count(); ++i) {
      if (auto info = driver_->param_info(i)) host_scale_[info->id] = info->max_value;
    }
    auto restored = restore_settings(*driver_, settings, params);
    if (!restored) return restored;
    active_ = driver_->activate(kSampleRate, 1, kMaxFrames);
    if (!active_) return ::testing::AssertionFailure() << "activate refused";
    processing_ = driver_->start_processing();
    if (!processing_) return ::testing::AssertionFailure() << "start_processing refused";
    return ::testing::AssertionSuccess();
  }

  clap_test_host::PluginDriver& driver() { return *driver_; }

  // Frames of block `i`: full and ragged lengths in turn.
  static uint32_t frames(size_t i) {
    constexpr uint32_t kCycle[] = {kMaxFrames, 41, kMaxFrames, 23};
    return kCycle[i % 4];
  }

  // Builds the event lists of the next `blocks` blocks: block i carries the parameter changes
  // `changes(i)` spread evenly over its frames. Allocates; call before counting.
  void prepare_events(size_t blocks, const std::function<ParamValues(size_t)>& changes) {
    events_.clear();
    next_block_ = 0;
    for (size_t i = 0; i < blocks; ++i) {
      auto list = std::make_unique<clap_test_host::InputEventList>();
      const ParamValues values = changes(i);
      for (size_t k = 0; k < values.size(); ++k) {
        const clap_id id = bcd::parameters::param_id(values[k].first);
        list->add(clap_test_host::make_param_value_event(
            static_cast<uint32_t>(k * frames(i) / values.size()), id,
            values[k].second * host_scale_[id]));
      }
      events_.push_back(std::move(list));
    }
  }

  // Runs the next block of uniform noise of `amplitude` in the chosen width and folds its
  // output into the peaks. Allocates nothing of its own.
  clap_process_status block(bool wide, double amplitude = 1.0) {
    const size_t i = next_block_++;
    const uint32_t n = frames(i);
    clap_test_host::AudioPorts& in = wide ? in64_ : in32_;
    clap_test_host::AudioPorts& out = wide ? out64_ : out32_;
    for (uint32_t c = 0; c < kChannels; ++c) {
      for (uint32_t j = 0; j < n; ++j) {
        const double x = amplitude * next_noise();
        if (wide)
          in.channel64(0, c)[j] = x;
        else
          in.channel32(0, c)[j] = static_cast<float>(x);
      }
    }
    transport_.seconds = static_cast<double>(frames_done_) / kSampleRate;
    transport_.beats = transport_.seconds * 2.0;
    const clap_event_transport_t transport = clap_test_host::make_transport_event(transport_);
    clap_process_t p{};
    p.steady_time = static_cast<int64_t>(frames_done_);
    p.frames_count = n;
    p.transport = &transport;
    p.audio_inputs = in.buffers();
    p.audio_inputs_count = 1;
    p.audio_outputs = out.buffers();
    p.audio_outputs_count = 1;
    p.in_events = i < events_.size() ? events_[i]->get() : no_events_.get();
    p.out_events = output_.get();
    const clap_process_status status = driver_->plugin()->process(driver_->plugin(), &p);
    frames_done_ += n;
    for (uint32_t c = 0; c < kChannels; ++c) {
      for (uint32_t j = 0; j < n; ++j) {
        const double y = wide ? out.channel64(0, c)[j] : out.channel32(0, c)[j];
        if (!std::isfinite(y)) ++non_finite_;
        energy_ += y * y;
        double& peak = wide ? peak64_ : peak32_;
        peak = std::max(peak, std::fabs(y));
      }
    }
    return status;
  }

  double peak32() const { return peak32_; }
  double peak64() const { return peak64_; }
  uint64_t non_finite() const { return non_finite_; }
  // The sum of the squared output samples so far.
  double energy() const { return energy_; }

 private:
  // Uniform in -1..1 from a fixed seed, without the standard library's engines and their
  // state on the heap.
  double next_noise() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<double>(seed_ >> 11) / static_cast<double>(1ull << 52) - 1.0;
  }

  clap_test_host::HostRecord host_;
  std::unique_ptr<clap_test_host::PluginDriver> driver_;
  bool active_ = false;
  bool processing_ = false;
  std::map<clap_id, double> host_scale_;
  clap_test_host::AudioPorts in32_, out32_, in64_, out64_;
  std::vector<std::unique_ptr<clap_test_host::InputEventList>> events_;
  clap_test_host::InputEventList no_events_;
  DiscardingOutput output_;
  clap_test_host::Transport transport_;
  size_t next_block_ = 0;
  uint64_t frames_done_ = 0;
  uint64_t seed_ = 0x9e3779b97f4a7c15ull;
  double peak32_ = 0.0, peak64_ = 0.0, energy_ = 0.0;
  uint64_t non_finite_ = 0;
};

}  // namespace brimlet_plugin::testing
