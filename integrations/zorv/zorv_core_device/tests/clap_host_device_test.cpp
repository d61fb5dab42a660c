// A device-backed plug-in seen from a host: the test bundle's CoreDevicePluginAdapter over
// the test device, loaded with dlopen and driven through clap_entry, the plug-in factory and
// the plug-in's own C records by the project's test host. What the host cannot see directly
// it reads from the bundle's log file, written to a folder of this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"
#include "test_support/alloc_counter.h"
#include "test_support/log_file_records.h"
#include "zorv_core_device/tests/device_bundle/bundle_ids.h"

namespace {

namespace fs = std::filesystem;
namespace ids = zorv_core_device::testing;
using clap_test_host::AudioPorts;
using clap_test_host::Bundle;
using clap_test_host::InputEventList;
using clap_test_host::OutputEventList;
using clap_test_host::PluginDriver;

constexpr const char* kBundlePath = ZORV_CORE_DEVICE_TEST_BUNDLE_PATH;
constexpr uint32_t kFrames = 256;

// A parameter event as the host received it (value 0 for gestures).
struct HostParamEvent {
  uint16_t type = 0;
  uint32_t param_id = 0;
  double value = 0.0;
  friend bool operator==(const HostParamEvent&, const HostParamEvent&) = default;
};

HostParamEvent param_event_of(const clap_event_header_t& header) {
  HostParamEvent e{header.type, 0, 0.0};
  if (header.type == CLAP_EVENT_PARAM_VALUE) {
    const auto& value = reinterpret_cast<const clap_event_param_value_t&>(header);
    e.param_id = value.param_id;
    e.value = value.value;
  } else if (header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
             header.type == CLAP_EVENT_PARAM_GESTURE_END) {
    e.param_id = reinterpret_cast<const clap_event_param_gesture_t&>(header).param_id;
  }
  return e;
}

std::vector<HostParamEvent> param_events_of(const OutputEventList& out) {
  std::vector<HostParamEvent> events;
  for (const auto& bytes : out.events) {
    events.push_back(param_event_of(*reinterpret_cast<const clap_event_header_t*>(bytes.data())));
  }
  return events;
}

// The host's output list without allocation, for the calls under the allocation count.
class FixedOutputList {
 public:
  std::vector<HostParamEvent> events() const { return {received_.begin(), received_.begin() + size_}; }
  const clap_output_events_t* get() const { return &list_; }

 private:
  static bool try_push(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto& self = *static_cast<FixedOutputList*>(list->ctx);
    if (self.size_ == self.received_.size()) return false;
    self.received_[self.size_++] = param_event_of(*event);
    return true;
  }
  std::array<HostParamEvent, 16> received_{};
  size_t size_ = 0;
  clap_output_events_t list_{this, &try_push};
};

clap_event_transport_t transport_at(uint32_t time, double beats) {
  clap_event_transport_t t = clap_test_host::make_transport_event({.beats = beats});
  t.header.time = time;
  return t;
}

using test_support::LogRecord;

class CoreDeviceThroughClapHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bundle's logger resolves its folder once per process, at the first entry init.
    log_dir() = fs::path(::testing::TempDir()) /
                ("core_device_host_logs_" + std::to_string(::getpid()));
    fs::create_directories(log_dir());
    setenv("ZORV_LOG_DIR", log_dir().c_str(), 1);
    setenv("ZORV_LOG", "info", 1);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(log_dir(), ignored);
  }

  void SetUp() override {
    bundle_ = loaded_bundle();
    ASSERT_NE(bundle_, nullptr);
    log_offset_ = log_size();
    ASSERT_TRUE(bundle_->init());
  }
  void TearDown() override {
    destroy_all();
    bundle_->deinit();
  }

  // Loaded once and kept, as hosts keep plug-in bundles.
  static Bundle* loaded_bundle() {
    static Bundle* bundle = [] {
      auto opened = Bundle::open(kBundlePath);
      EXPECT_TRUE(opened.ok()) << opened.error();
      return opened.ok() ? std::move(opened).value().release() : nullptr;
    }();
    return bundle;
  }
  static fs::path& log_dir() {
    static fs::path dir;
    return dir;
  }
  static fs::path log_file() { return log_dir() / "Core Device Test Latest.log"; }
  static uintmax_t log_size() { return test_support::log_file_size(log_file()); }

  // A new plug-in of the given id, not yet initialised; null when the factory refuses.
  PluginDriver* create(const char* plugin_id) {
    const clap_plugin_factory_t* factory = bundle_->plugin_factory();
    const clap_plugin_t* plugin = factory->create_plugin(factory, host_.get(), plugin_id);
    if (plugin == nullptr) return nullptr;
    drivers_.push_back(std::make_unique<PluginDriver>(plugin));
    return drivers_.back().get();
  }

  void destroy_all() {
    for (auto& driver : drivers_) driver->destroy();
    drivers_.clear();
  }

  // Destroys every plug-in and gives the records logged since the last look (or the test's
  // start): with the last instance gone the bundle's log writer has written everything.
  std::vector<LogRecord> log_after_destroy() {
    destroy_all();
    std::vector<LogRecord> records = test_support::read_log_records(log_file(), log_offset_);
    log_offset_ = log_size();
    return records;
  }

  clap_test_host::TestHost host_;
  Bundle* bundle_ = nullptr;
  uintmax_t log_offset_ = 0;
  std::vector<std::unique_ptr<PluginDriver>> drivers_;
};

size_t count_of(const std::vector<LogRecord>& records, const LogRecord& wanted) {
  return static_cast<size_t>(std::count(records.begin(), records.end(), wanted));
}

TEST_F(CoreDeviceThroughClapHost, ParametersReachTheHostInTheirHostScale) {
  PluginDriver* plugin = create(ids::kEffectId);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init());
  ASSERT_EQ(plugin->param_count(), 3u);

  const struct {
    uint32_t index;
    clap_id id;
    double max, def;
    bool stepped, enumeration;
  } infos[] = {
      {0, 0, 1.0, 0.5, false, false},
      {1, 1, 10.0, 0.0, true, false},
      {2, 3, 4.0, 2.0, true, true},  // five options at 0.5
  };
  for (const auto& c : infos) {
    const auto info = plugin->param_info(c.index);
    ASSERT_TRUE(info.has_value()) << c.index;
    EXPECT_EQ(info->id, c.id);
    EXPECT_EQ(info->min_value, 0.0) << c.index;
    EXPECT_EQ(info->max_value, c.max) << c.index;
    EXPECT_EQ(info->default_value, c.def) << c.index;
    EXPECT_EQ((info->flags & CLAP_PARAM_IS_STEPPED) != 0, c.stepped) << c.index;
    EXPECT_EQ((info->flags & CLAP_PARAM_IS_ENUM) != 0, c.enumeration) << c.index;
    EXPECT_NE(info->flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << c.index;
  }

  // The choice at 0.5 reads as option 2, and its text is the device's for 0.5.
  EXPECT_EQ(plugin->param_value(3), 2.0);
  EXPECT_EQ(plugin->value_to_text(3, 2.0), std::to_string(0.5));
  EXPECT_EQ(plugin->value_to_text(3, 4.0), std::to_string(1.0));
  EXPECT_EQ(plugin->text_to_value(3, "0.25"), 1.0);
  EXPECT_EQ(plugin->text_to_value(1, "0.25"), 2.5);
}

TEST_F(CoreDeviceThroughClapHost, OneSidedDevicesGetADummyBusTheHostCanFeed) {
  constexpr uint32_t kDummyFlags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                                   CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
  const struct {
    const char* plugin_id;
    bool dummy_is_input;
    const char* dummy_name;
    std::vector<uint32_t> host_inputs, host_outputs;
    const char* log;
  } cases[] = {
      {ids::kOutputOnlyId, true, "In", {2}, {2, 2},
       "zorv_core_device: added dummy input bus for output-only sync_device::Device (channels=2)"},
      {ids::kInputOnlyId, false, "Out", {2}, {2},
       "zorv_core_device: added dummy output bus for input-only sync_device::Device (channels=2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin_id);
    PluginDriver* plugin = create(c.plugin_id);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init());
    const auto inputs = plugin->audio_ports(true);
    const auto outputs = plugin->audio_ports(false);
    ASSERT_EQ(inputs.size(), c.host_inputs.size());
    ASSERT_EQ(outputs.size(), c.host_outputs.size());
    const clap_audio_port_info_t& dummy = c.dummy_is_input ? inputs[0] : outputs[0];
    EXPECT_STREQ(dummy.name, c.dummy_name);
    EXPECT_EQ(dummy.id, 1u);
    EXPECT_EQ(dummy.channel_count, 2u);
    EXPECT_EQ(dummy.flags, kDummyFlags);
    EXPECT_EQ(dummy.in_place_pair, CLAP_INVALID_ID);

    // The host feeds every port it was shown; the device renders, the dummy output is silent.
    ASSERT_TRUE(plugin->activate(48000.0, 1, kFrames));
    ASSERT_TRUE(plugin->start_processing());
    AudioPorts in(c.host_inputs, kFrames, true, false);
    AudioPorts out(c.host_outputs, kFrames, true, false);
    for (uint32_t p = 0; p < out.count(); ++p) {
      for (uint32_t ch = 0; ch < 2; ++ch) std::fill_n(out.channel32(p, ch), kFrames, 7.0f);
    }
    EXPECT_EQ(plugin->process(kFrames, &in, &out), CLAP_PROCESS_CONTINUE);
    const float beats_mark = out.channel32(out.count() - 1, 1)[kFrames - 1];
    EXPECT_EQ(beats_mark, c.dummy_is_input ? -1.0f : 0.0f);
    plugin->stop_processing();
    plugin->deactivate();

    const auto records = log_after_destroy();
    EXPECT_EQ(count_of(records, {"INFO", "zorv_core_device::ports", c.log}), 1u)
        << ::testing::PrintToString(records);
  }
}

TEST_F(CoreDeviceThroughClapHost, TransportEventsCutTheBlockWhereTheyStand) {
  struct Segment {
    uint32_t start;
    float beats;
  };
  const struct {
    const char* what;
    std::vector<uint32_t> transport_times;  // event k carries beat 8 + 4k
    std::vector<Segment> segments;          // the block's own transport is at beat 4
  } cases[] = {
      {"mid-block", {100}, {{0, 4}, {100, 8}}},
      {"at the first frame and later", {0, 200}, {{0, 8}, {200, 12}}},
      {"past the block", {300}, {{0, 4}}},
  };
  PluginDriver* plugin = create(ids::kEffectId);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init());
  ASSERT_TRUE(plugin->activate(48000.0, 1, kFrames));
  ASSERT_TRUE(plugin->start_processing());
  const clap_event_transport_t block_transport = transport_at(0, 4.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputEventList events;
    for (size_t k = 0; k < c.transport_times.size(); ++k) {
      events.add(transport_at(c.transport_times[k], 8.0 + 4.0 * static_cast<double>(k)));
    }
    events.add(clap_test_host::make_param_value_event(120, 0, 0.75));  // not a cut
    AudioPorts in({2}, kFrames, true, false);
    AudioPorts out({2}, kFrames, true, false);
    ASSERT_EQ(plugin->process(kFrames, &in, &out, &events, nullptr, &block_transport),
              CLAP_PROCESS_CONTINUE);

    std::vector<float> starts(kFrames), beats(kFrames);
    for (size_t s = 0; s < c.segments.size(); ++s) {
      const uint32_t end = s + 1 < c.segments.size() ? c.segments[s + 1].start : kFrames;
      for (uint32_t i = c.segments[s].start; i < end; ++i) {
        starts[i] = static_cast<float>(c.segments[s].start);
        beats[i] = c.segments[s].beats;
      }
    }
    EXPECT_EQ(std::vector<float>(out.channel32(0, 0), out.channel32(0, 0) + kFrames), starts);
    EXPECT_EQ(std::vector<float>(out.channel32(0, 1), out.channel32(0, 1) + kFrames), beats);
  }
  plugin->stop_processing();
  plugin->deactivate();
}

TEST_F(CoreDeviceThroughClapHost, DeviceEditsReachTheHostAsOutputEventsWithAFlushRequestEach) {
  PluginDriver* plugin = create(ids::kEffectId);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init());
  host_.take_calls();

  // The host moves parameter 0; the device moves parameter 1 (10 steps) along with it and
  // echoes the host's own change to its editor only.
  InputEventList in;
  in.add(clap_test_host::make_param_value_event(0, ids::kLeadingParam, 0.25));
  OutputEventList out;
  plugin->flush(&in, &out);

  EXPECT_EQ(host_.take_calls(), (std::vector<std::string>(3, "params.request_flush")));
  EXPECT_EQ(param_events_of(out), (std::vector<HostParamEvent>{
                                      {CLAP_EVENT_PARAM_GESTURE_BEGIN, ids::kLinkedParam, 0.0},
                                      {CLAP_EVENT_PARAM_VALUE, ids::kLinkedParam, 2.5},
                                      {CLAP_EVENT_PARAM_GESTURE_END, ids::kLinkedParam, 0.0}}));
  const auto value = out.event_as<clap_event_param_value_t>(1);
  EXPECT_EQ(value.header.time, 0u);
  EXPECT_EQ(value.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
  EXPECT_EQ(value.note_id, -1);
  EXPECT_EQ(value.port_index, -1);
  EXPECT_EQ(value.channel, -1);
  EXPECT_EQ(value.key, -1);
}

TEST_F(CoreDeviceThroughClapHost, DeviceErrorsReachTheHostInTheirMappedForm) {
  const struct {
    const char* plugin_id;
    const char* text;
  } cases[] = {
      {ids::kRefusesAsInvalidId, "invalid parameter"},
      {ids::kRefusesId, "core device operation failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin_id);
    PluginDriver* plugin = create(c.plugin_id);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init());
    EXPECT_FALSE(plugin->activate(48000.0, 1, kFrames));
    const auto records = log_after_destroy();
    EXPECT_EQ(count_of(records, {"WARN", "zorv_clap_adapter::abi::plugin_callbacks",
                                 std::string("plugin.activate: plugin activate failed: ") + c.text}),
              1u)
        << ::testing::PrintToString(records);
  }
}

TEST_F(CoreDeviceThroughClapHost, TheAudioPathAllocatesNothingInsideTheBundle) {
  PluginDriver* plugin = create(ids::kEffectId);
  ASSERT_NE(plugin, nullptr);
  {
    // The count reaches into the bundle: the device and its adapter are made there.
    test_support::AllocationScope init;
    ASSERT_TRUE(plugin->init());
    EXPECT_GT(init.count(), 0u);
  }

  // A device edit the host does not take yet waits in the queue for the audio thread.
  InputEventList edit;
  edit.add(clap_test_host::make_param_value_event(0, ids::kLeadingParam, 0.25));
  OutputEventList refusing;
  refusing.accept = false;
  plugin->flush(&edit, &refusing);
  ASSERT_TRUE(refusing.events.empty());

  ASSERT_TRUE(plugin->activate(48000.0, 1, kFrames));
  const auto* params = plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  ASSERT_NE(params, nullptr);
  AudioPorts in({2}, kFrames, true, false);
  AudioPorts out({2}, kFrames, true, false);
  InputEventList events;
  events.add(transport_at(100, 8.0));
  events.add(clap_test_host::make_param_value_event(120, 3, 4.0));
  const clap_event_transport_t block_transport = transport_at(0, 4.0);
  InputEventList flushed;
  flushed.add(clap_test_host::make_param_value_event(0, 1, 5.0));
  FixedOutputList output;
  clap_process_t process{};
  process.steady_time = -1;
  process.frames_count = kFrames;
  process.transport = &block_transport;
  process.audio_inputs = in.buffers();
  process.audio_inputs_count = in.count();
  process.audio_outputs = out.buffers();
  process.audio_outputs_count = out.count();
  process.in_events = events.get();
  process.out_events = output.get();

  const clap_plugin_t* raw = plugin->plugin();
  std::vector<clap_process_status> statuses(4);
  test_support::AllocationScope audio;
  const bool started = raw->start_processing(raw);
  for (auto& status : statuses) status = raw->process(raw, &process);
  params->flush(raw, flushed.get(), output.get());
  raw->stop_processing(raw);
  EXPECT_EQ(audio.count(), 0u);

  EXPECT_TRUE(started);
  EXPECT_EQ(statuses, std::vector<clap_process_status>(4, CLAP_PROCESS_CONTINUE));
  EXPECT_EQ(output.events(), (std::vector<HostParamEvent>{
                                 {CLAP_EVENT_PARAM_GESTURE_BEGIN, ids::kLinkedParam, 0.0},
                                 {CLAP_EVENT_PARAM_VALUE, ids::kLinkedParam, 2.5},
                                 {CLAP_EVENT_PARAM_GESTURE_END, ids::kLinkedParam, 0.0}}));
  plugin->deactivate();
}

}  // namespace
