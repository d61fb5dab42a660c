// A configurable device, a recording processor and an in-memory host for the adapter tests.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_pelvar_common/host_events.h"

namespace zorv_core_device::testing {

namespace cdi = core_device_interface;
using pelvar_error::PelvarError;
using pelvar_error::RealtimeError;
using pelvar_error::StatusCode;

// numeric_param(3) yields "P3" with default 0.5 and no step count; the field after the name stays
// empty.
inline cdi::DeviceParamInfo numeric_param(uint32_t id, double default_value = 0.5,
                                          std::optional<uint32_t> steps = {}) {
  return cdi::DeviceParamInfo{
      "P" + std::to_string(id),         "", cdi::NumericParam{steps}, default_value, id,
      cdi::ParamAutomation::Automatable};
}

// choice_param(2, 3) yields "C2" with the texts "option 0", "option 1" and "option 2"; zero
// options give an empty list.
inline cdi::DeviceParamInfo choice_param(uint32_t id, std::size_t options,
                                         double default_value = 0.0) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < options; ++i) texts.push_back("option " + std::to_string(i));
  return cdi::DeviceParamInfo{
      "C" + std::to_string(id),         "", cdi::ChoiceParam{texts}, default_value, id,
      cdi::ParamAutomation::Automatable};
}

// What the device is and what it has been asked; shared by the device, its interfaces and
// the test.
struct DeviceModel {
  // Parameter 0 is declared here, but `values` starts empty, so reading its base value fails until
  // the test stores one.
  std::vector<cdi::DeviceParamInfo> params = {numeric_param(0)};
  std::optional<uint32_t> reported_param_count;  // differs from the list when set
  // Current values by id, kept apart from `params`: TestView reads them and TestEditControl writes
  // them. An id counts as known to either only when it has an entry here.
  std::map<uint32_t, double> values;
  // One entry per port, holding its channel count: {2} is a single stereo port, {2, 1} a stereo
  // port followed by a mono one.
  std::vector<std::size_t> audio_inputs = {2};
  std::vector<std::size_t> audio_outputs = {2};
  uint32_t note_inputs = 0;
  std::optional<StatusCode> list_params_error;
  std::optional<StatusCode> audio_port_error;
  std::optional<StatusCode> activate_error;
  std::optional<StatusCode> deactivate_error;
  std::optional<StatusCode> apply_input_error_for_first;  // the first apply_param_input fails
  // Copied into the result of each successful activation, so a later change shows only at the next
  // one.
  uint32_t latency = 0;

  // Calls observed.
  int param_list_queries = 0;
  std::vector<cdi::DeviceActivationConfig> activations;
  int deactivations = 0;
  int prepared_to_delete = 0;
  std::vector<std::pair<uint32_t, double>> applied_inputs;
  std::vector<std::pair<uint32_t, double>> text_requests;
  // Both the query and the apply call append here, so a layout that goes through both appears
  // twice.
  std::vector<cdi::AudioPortLayout> layouts_offered;
  std::vector<std::string> edits;       // what the edit control was asked, e.g. "set 3 0.25"
  // Runs after the configuration is recorded and before `activate_error` is read, so the hook can
  // itself make the activation fail. A hook that captures a shared_ptr to this model would keep
  // the model alive through itself.
  std::function<void()> on_activate;    // runs inside Device::activate
  std::function<void()> on_deactivate;  // runs inside Device::deactivate
  std::function<void()> on_destroyed;   // runs in the device's destructor
};

// Records each segment it is given; everything is preallocated so that a process call under
// an allocation count stays at zero.
class RecordingProcessor final : public cdi::Processor {
 public:
  // `first_event` and `event_count` select this segment's slice of the processor's `events`, which
  // gathers the events of all segments in one list.
  struct Segment {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t first_event = 0;
    std::size_t event_count = 0;
    std::optional<pelvar_transport::PlayHead> play_head;
    bool offline = false;
  };

  // Recording stays allocation-free only up to these totals over the processor's life: 64
  // segments, and 8192 entries in each event list. Beyond them push_back reallocates.
  RecordingProcessor() {
    segments.reserve(64);
    events.reserve(8192);
    flushed.reserve(8192);
  }

  std::vector<Segment> segments;
  std::vector<pelvar_event::DeviceEvent> events;
  std::vector<pelvar_event::ParamEvent> flushed;
  // Stays in force until the test clears it; while set, both entry points return it and record
  // nothing.
  std::optional<RealtimeError> fail_with;
  uint8_t flags = 0;
  cdi::ProcessStatus status = cdi::ProcessStatus::Continue;
  std::vector<pelvar_event::DeviceEvent> note_output;  // emitted in every segment

  // Logs the segment, copies its input events, writes the doubled audio, pushes the configured
  // notes, then returns the configured flags and status.
  base::Result<cdi::ProcessOutcome, RealtimeError> process(
      const cdi::DeviceProcessContext& context) override {
    if (fail_with) return base::err(*fail_with);
    // Only 32-bit blocks are handled: std::get throws if the variant holds another sample type.
    const auto& buffers = std::get<pelvar_audio_buffer::AudioPortBuffers<float>>(context.buffers);
    // events.size() must be read before the loop below appends. With 3 events in the first segment
    // and 2 in the second, the slices start at 0 and 3.
    Segment segment{buffers.offset(),           buffers.block_size(), events.size(),
                    context.input_events.len(), context.play_head,    context.offline};
    segments.push_back(segment);
    for (const auto& e : context.input_events.events()) events.push_back(e);
    // Output = 2 x input, so the host sees every frame processed exactly once.
    for (std::size_t port = 0; port < buffers.output_port_count(); ++port) {
      const auto in = buffers.input_port(port);
      const auto out = buffers.output_port_mut(port);
      // Ports are paired by index; an output without an input at the same index is left unwritten.
      if (!in || !out) continue;
      // The output decides the channel and frame counts, so the paired input needs at least as
      // many of both. Each sample is read before its slot is written, so an input and output
      // sharing the same memory still double correctly.
      for (std::size_t c = 0; c < out->channel_count(); ++c) {
        const auto src = *in->channel(c);
        const auto dst = *out->channel_mut(c);
        for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = 2.0f * src[i];
      }
    }
    // The push result is discarded, so a refused note does not change the outcome. A block split
    // into two segments emits the list twice, with the same event times.
    for (const auto& e : note_output) (void)context.note_output.push(e);
    return cdi::ProcessOutcome{flags, status};
  }

  // Parameter events that arrive outside process() go to `flushed`, not `events`, which lets a
  // test tell the two paths apart.
  base::Result<uint8_t, RealtimeError> apply_param_events(
      const pelvar_event::ParamEventList& list) override {
    if (fail_with) return base::err(*fail_with);
    for (const auto& e : list.events()) flushed.push_back(e);
    return flags;
  }
};

// Answers the adapter's questions straight from the shared model, so a change the test makes there
// shows at the next call. Failures are chosen through the model's error fields.
class TestOwner final : public cdi::OwnerInterface {
 public:
  explicit TestOwner(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}

  base::Result<cdi::ParamEventPortInfo, PelvarError> param_event_output_port_info(
      uint32_t) const override {
    return base::err(PelvarError(StatusCode::NotFound, "no port"));
  }
  base::Result<std::vector<cdi::DeviceParamInfo>, PelvarError> list_param_info() const override {
    // Counted before the error check, so failed queries are included.
    ++model_->param_list_queries;
    if (model_->list_params_error) return base::err(PelvarError(*model_->list_params_error, "no"));
    return model_->params;
  }
  base::Result<cdi::DeviceAudioPortInfo, PelvarError> audio_port_info(
      uint32_t index, cdi::PortDirection direction) const override {
    // A configured error wins over the index check, so it is returned even for ports that do not
    // exist.
    if (model_->audio_port_error)
      return base::err(PelvarError(*model_->audio_port_error, "port trouble"));
    const auto& ports = ports_of(direction);
    if (index >= ports.size()) return base::err(PelvarError(StatusCode::NotFound, "no port"));
    // Input port 0 becomes "Input 0" with the short form "Inp0"; output port 1 becomes "Output 1"
    // with "Out1".
    const std::string name = direction == cdi::PortDirection::Input ? "Input" : "Output";
    return cdi::DeviceAudioPortInfo{name + " " + std::to_string(index),
                                    name.substr(0, 3) + std::to_string(index), ports[index]};
  }
  // Every index and direction gets a port here; `note_inputs` limits only the count TestView
  // reports.
  base::Result<std::optional<cdi::DeviceNotePortInfo>, PelvarError> note_port_info(
      uint32_t index, cdi::PortDirection) const override {
    return std::optional<cdi::DeviceNotePortInfo>(
        cdi::DeviceNotePortInfo{"Notes " + std::to_string(index), "N"});
  }
  base::Result<std::string, PelvarError> param_value_to_text(uint32_t id,
                                                             double value) const override {
    // Recorded before the check, so the failing id 99 leaves a request too. Successful text has
    // six decimals: 0.25 becomes "0.250000".
    model_->text_requests.emplace_back(id, value);
    if (id == 99) return base::err(PelvarError(StatusCode::Internal, "bad"));
    return std::to_string(value);
  }
  base::Result<double, PelvarError> text_to_param_value(uint32_t id,
                                                        std::string_view text) const override {
    if (id == 99) return base::err(PelvarError(StatusCode::InvalidArgument, "bad"));
    // The text must start with a number, since std::stod throws otherwise; trailing characters are
    // ignored, so "0.5 x" gives 0.5.
    return std::stod(std::string(text));
  }
  base::Status<PelvarError> apply_param_input(uint32_t id, double value) override {
    // Must be evaluated before the call is recorded, because an empty list is what marks the first
    // call. The refused call is recorded as well, so the second one succeeds; clearing
    // `applied_inputs` arms the error again.
    const bool fail = model_->apply_input_error_for_first && model_->applied_inputs.empty();
    model_->applied_inputs.emplace_back(id, value);
    if (fail) return base::err(PelvarError(*model_->apply_input_error_for_first, "refused"));
    return base::Unit{};
  }
  base::Result<cdi::DevicePersistentState, PelvarError> save_state() const override {
    return cdi::DevicePersistentState{};
  }

 private:
  const std::vector<std::size_t>& ports_of(cdi::PortDirection d) const {
    return d == cdi::PortDirection::Input ? model_->audio_inputs : model_->audio_outputs;
  }
  std::shared_ptr<DeviceModel> model_;
};

// The realtime side of the same model. It reads plain fields without locking, so the test must not
// change the model while another thread is calling in.
class TestView final : public cdi::RealtimeView {
 public:
  explicit TestView(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}

  uint32_t audio_port_count(cdi::PortDirection d) const override {
    return static_cast<uint32_t>(ports_of(d).size());
  }
  std::optional<std::size_t> audio_port_channel_count(uint32_t index,
                                                      cdi::PortDirection d) const override {
    // An index past the last port gives no count, unlike a port of zero channels, which gives 0.
    if (index >= ports_of(d).size()) return std::nullopt;
    return ports_of(d)[index];
  }
  uint32_t note_port_count(cdi::PortDirection d) const override {
    return d == cdi::PortDirection::Input ? model_->note_inputs : 0;
  }
  uint32_t param_count() const override {
    // An override lets the count disagree with list_param_info(), which still returns the full
    // `params`.
    return model_->reported_param_count.value_or(static_cast<uint32_t>(model_->params.size()));
  }
  base::Result<double, RealtimeError> param_base_value(uint32_t id) const override {
    // Looks in `values`, not `params`: a declared parameter without a stored value is an error,
    // and a stored value needs no declaration.
    const auto it = model_->values.find(id);
    if (it == model_->values.end())
      return base::err(RealtimeError(StatusCode::InvalidArgument, "unknown parameter"));
    return it->second;
  }
  cdi::Tail tail() const override { return cdi::Tail::none(); }

 private:
  const std::vector<std::size_t>& ports_of(cdi::PortDirection d) const {
    return d == cdi::PortDirection::Input ? model_->audio_inputs : model_->audio_outputs;
  }
  std::shared_ptr<DeviceModel> model_;
};

// The editor's write path: knows the ids that have a value, snaps every new value to a
// quarter and names it "q<value>", so that its answers differ from what was asked.
class TestEditControl final : public cdi::EditControl {
 public:
  explicit TestEditControl(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}

  base::Status<PelvarError> begin_param_gesture(uint32_t id) override {
    // Logged before the id is checked, so `edits` also holds the requests that were refused.
    model_->edits.push_back("begin " + std::to_string(id));
    return known(id);
  }
  // The input is a number or a text; both end as one wanted value that is snapped and stored.
  // Numbers are logged with six decimals, so setting id 3 to 0.25 logs "set 3 0.250000", while
  // text is logged as it came.
  base::Result<cdi::ParamValueSet, PelvarError> set_param_value(
      uint32_t id, cdi::ParamValueInput input) override {
    double wanted = 0.0;
    if (const double* number = std::get_if<double>(&input)) {
      model_->edits.push_back("set " + std::to_string(id) + " " + std::to_string(*number));
      wanted = *number;
    } else {
      const std::string& text = std::get<std::string>(input);
      model_->edits.push_back("set " + std::to_string(id) + " text " + text);
      wanted = std::stod(text);
    }
    // An unknown id returns here, after the log entry but before the write, so operator[] below
    // cannot create a new value.
    BASE_TRY(known(id));
    // 0.3 becomes 1.2, rounds to 1 and gives 0.25; 0.4 becomes 1.6, rounds to 2 and gives 0.5.
    // Halves round away from zero, so 0.125 gives 0.25. There is no clamping to a range.
    const double snapped = std::round(wanted * 4.0) / 4.0;
    model_->values[id] = snapped;
    return cdi::ParamValueSet{"q" + std::to_string(snapped), snapped};
  }
  base::Status<PelvarError> end_param_gesture(uint32_t id) override {
    model_->edits.push_back("end " + std::to_string(id));
    return known(id);
  }
  async::Future<base::Result<cdi::DeviceResponse, PelvarError>> handle_request(
      cdi::DeviceRequest) override {
    // The future is already complete, so a caller gets the refusal without anything having to run.
    return async::ready(base::Result<cdi::DeviceResponse, PelvarError>(
        base::err(PelvarError(StatusCode::Unimplemented, "no requests"))));
  }

 private:
  base::Status<PelvarError> known(uint32_t id) const {
    if (model_->values.count(id) == 0)
      return base::err(PelvarError(StatusCode::NotFound, "unknown parameter id"));
    return base::Unit{};
  }
  std::shared_ptr<DeviceModel> model_;
};

// Ties the fakes together: the device, its owner interface and its view hold the same model, which
// the test also keeps to configure and inspect them. An interface handed out stays usable after
// the device is gone, since it shares ownership of the model.
class TestDevice final : public cdi::Device {
 public:
  explicit TestDevice(std::shared_ptr<DeviceModel> model)
      : model_(model),
        owner_(std::make_shared<TestOwner>(model)),
        view_(std::make_shared<TestView>(model)) {}
  ~TestDevice() override {
    // The hook runs in the destructor body, while the model and both interfaces are still held by
    // this device.
    if (model_->on_destroyed) model_->on_destroyed();
  }

  // The processor handed out by the latest activation (owned by the adapter meanwhile).
  RecordingProcessor* processor = nullptr;

  std::shared_ptr<cdi::RealtimeView> realtime_view() override { return view_; }
  std::shared_ptr<cdi::OwnerInterface> owner_interface() override { return owner_; }
  // The device offers no edit control; a test that needs TestEditControl builds it on the same
  // model.
  std::shared_ptr<cdi::EditControl> edit_control() override { return nullptr; }
  std::shared_ptr<cdi::RenderControl> render_control() override { return nullptr; }
  base::Result<cdi::DeviceActivation, PelvarError> activate(
      const cdi::DeviceActivationConfig& config) override {
    model_->activations.push_back(config);
    if (model_->on_activate) model_->on_activate();
    if (model_->activate_error) return base::err(PelvarError(*model_->activate_error, "no"));
    auto p = std::make_unique<RecordingProcessor>();
    // The raw pointer has to be taken before ownership moves into the result below.
    processor = p.get();
    return cdi::DeviceActivation{std::move(p), model_->latency};
  }
  // Taking the processor by value ends its life with this call. The count, the hook and the reset
  // of `processor` all come before the error check, so a failing deactivation still leaves the
  // device without a processor.
  base::Status<PelvarError> deactivate(std::unique_ptr<cdi::Processor>) override {
    ++model_->deactivations;
    if (model_->on_deactivate) model_->on_deactivate();
    processor = nullptr;
    if (model_->deactivate_error) return base::err(PelvarError(*model_->deactivate_error, "no"));
    return base::Unit{};
  }
  void prepare_to_delete() override { ++model_->prepared_to_delete; }
  base::Status<PelvarError> load_state(cdi::DevicePersistentState) override { return base::Unit{}; }
  // Accepts every layout and records it; the model's port lists stay as they were, here and when
  // the layout is applied.
  bool can_apply_audio_port_layout(const cdi::AudioPortLayout& layout) override {
    model_->layouts_offered.push_back(layout);
    return true;
  }
  base::Status<PelvarError> apply_audio_port_layout(const cdi::AudioPortLayout& layout) override {
    model_->layouts_offered.push_back(layout);
    return base::Unit{};
  }

 private:
  std::shared_ptr<DeviceModel> model_;
  std::shared_ptr<TestOwner> owner_;
  std::shared_ptr<TestView> view_;
};

// The host's proxies, counting what they are asked.
struct TestHostParams final : zorv_clap_adapter::HostParams {
  // Atomic so that flush requests can be counted from a thread other than the test's.
  std::atomic<int> flushes{0};
  void request_flush() override { ++flushes; }
  void rescan(uint32_t) override {}
  void clear(uint32_t, uint32_t) override {}
};
struct TestHostState final : zorv_clap_adapter::HostState {
  int dirty = 0;
  void mark_dirty() override { ++dirty; }
};
// Records requests without acting on them: a restart request raises a count, and the test itself
// must carry out any reactivation.
struct TestHostLifecycle final : zorv_clap_adapter::HostLifecycle {
  int restarts = 0;
  std::vector<uint32_t> latency_requests;
  void request_restart() override { ++restarts; }
  void request_latency_change(uint32_t frames) override { latency_requests.push_back(frames); }
  void request_process() override {}
  void request_callback() override {}
};
struct TestHostTail final : zorv_clap_adapter::HostTail {
  int changes = 0;
  void changed() override { ++changes; }
};

// Keeps shared ownership of the proxies, so a test can read their counters while, and after, a
// plug-in uses them.
struct TestHost {
  std::shared_ptr<TestHostParams> params = std::make_shared<TestHostParams>();
  std::shared_ptr<TestHostState> state = std::make_shared<TestHostState>();
  std::shared_ptr<TestHostLifecycle> lifecycle = std::make_shared<TestHostLifecycle>();

  // Each call passes the same three proxies, so plug-ins built from one TestHost add to the same
  // counters. The null entries are host proxies this host does not provide.
  zorv_clap_adapter::PluginHost plugin_host(
      zorv_clap_adapter::PluginFormat format = zorv_clap_adapter::PluginFormat::Clap) const {
    zorv_host_context::DetectedHost detected;
    detected.name = "Test Host";
    return zorv_clap_adapter::PluginHost{zorv_clap_adapter::HostContext(detected, format, {}),
                                         params,
                                         state,
                                         nullptr,
                                         nullptr,
                                         lifecycle,
                                         nullptr};
  }
};

// Host events held in memory.
class EventsIn final : public zorv_pelvar_common::HostInputEvents {
 public:
  std::vector<zorv_pelvar_common::HostEvent> events;
  uint32_t size() const override { return static_cast<uint32_t>(events.size()); }
  std::optional<zorv_pelvar_common::HostEvent> get(uint32_t index) const override {
    if (index >= events.size()) return std::nullopt;
    return events[index];
  }
};

class EventsOut final : public zorv_pelvar_common::HostOutputEvents {
 public:
  // Up to 8192 events are stored without allocating, which keeps allocation counts of a process
  // call meaningful.
  EventsOut() { events.reserve(8192); }
  std::vector<zorv_pelvar_common::HostEvent> events;
  // A limit on the events held, not on calls: with 2, the third push is refused, and clearing
  // `events` makes room again.
  std::size_t accept = std::numeric_limits<std::size_t>::max();
  bool try_push(const zorv_pelvar_common::HostEvent& event) override {
    if (events.size() >= accept) return false;
    events.push_back(event);
    return true;
  }
};

// One 32-bit stereo port pair over caller-owned channel arrays.
class StereoHostAudio final : public pelvar_audio_buffer::HostPortPairs {
 public:
  // Both inputs hold the ramp 1, 2, 3 and so on, while the outputs start at zero. After
  // RecordingProcessor, four frames read 2, 4, 6, 8, so a skipped frame shows as 0 and a frame
  // from the wrong offset as a wrong number.
  explicit StereoHostAudio(std::size_t frames)
      : frames_(frames),
        in_{std::vector<float>(frames), std::vector<float>(frames)},
        out_{std::vector<float>(frames), std::vector<float>(frames)} {
    for (std::size_t i = 0; i < frames; ++i) in_[0][i] = in_[1][i] = static_cast<float>(i + 1);
    // These point into the vectors' storage, so the vectors must keep their size for as long as
    // the object is in use.
    in_ptrs_ = {in_[0].data(), in_[1].data()};
    out_ptrs_ = {out_[0].data(), out_[1].data()};
  }
  std::size_t pair_count() const override { return 1; }
  std::size_t frames() const override { return frames_; }
  // The index is ignored because there is just one pair. The view borrows this object's pointer
  // arrays and must not outlive it.
  std::optional<pelvar_audio_buffer::HostPairChannels> channels(std::size_t) const override {
    pelvar_audio_buffer::HostPairChannels c;
    c.width = pelvar_audio_buffer::SampleWidth::F32;
    c.f32 = {in_ptrs_.data(), 2, out_ptrs_.data(), 2};
    return c;
  }
  const std::vector<float>& output(std::size_t channel) const { return out_[channel]; }

 private:
  std::size_t frames_;
  std::vector<float> in_[2];
  std::vector<float> out_[2];
  std::array<const float*, 2> in_ptrs_;
  std::array<float*, 2> out_ptrs_;
};

}  // namespace zorv_core_device::testing
