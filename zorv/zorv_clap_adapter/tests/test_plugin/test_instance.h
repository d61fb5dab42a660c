// A PluginInstance for driving the adapter in tests and in the test bundle: a gain
// processor over one stereo port pair, a small parameter table, byte-string state, ports,
// latency, tail, render mode and a GUI, each of which a test can leave out, make fail or
// hook into. Every call the adapter makes is journalled in the shared Probe, which
// outlives the instance, so a test can look after destroy.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/interface/events.h"
#include "zorv_clap_adapter/interface/process_buffer.h"

namespace zorv_clap_adapter::test_plugin {

// What a test chooses before the instance exists.
struct Recipe {
  // A switch set to false makes TestInstance return null for that extension. Parameters have no
  // switch: the query object is handed out in any case, and an empty params list makes its count
  // 0.
  bool audio_ports = true;
  bool configurable_audio_ports = true;
  bool note_ports = true;
  bool state = true;
  bool gui = true;
  // The window APIs the GUI embeds in; the first is its preferred one.
  std::vector<GuiApi> gui_apis = {GuiApi::Cocoa};
  bool render = true;
  bool tail = true;
  bool latency = true;
  // Id 0 is the live gain that process applies. Id 7 has no storage of its own, so its value is
  // its default. It sits at index 1, so code that mixes up index and id fails here.
  std::vector<ParamInfo> params = {
      ParamInfo{.id = 0, .flags = {.automatable = true}, .name = "Gain", .module = "Main",
                .min_value = 0.0, .max_value = 2.0, .default_value = 1.0},
      ParamInfo{.id = 7, .flags = {.stepped = true, .automatable = true}, .name = "Mode",
                .module = "Main/Modes", .min_value = 0.0, .max_value = 3.0, .default_value = 0.0},
  };
  // The input and the output each name port id 0 of the other side as their in-place partner, so a
  // host may hand both the same memory.
  std::vector<AudioPortInfo> audio_inputs = {
      AudioPortInfo{.id = 0, .name = "main in", .is_main = true, .supports_64bits = true,
                    .channel_count = 2, .port_type = AudioPortType::Stereo, .in_place_pair = 0}};
  std::vector<AudioPortInfo> audio_outputs = {
      AudioPortInfo{.id = 0, .name = "main out", .is_main = true, .supports_64bits = true,
                    .channel_count = 2, .port_type = AudioPortType::Stereo, .in_place_pair = 0}};
  // No note inputs and one output whose id 3 differs from its index 0.
  std::vector<NotePortInfo> note_inputs;
  std::vector<NotePortInfo> note_outputs = {NotePortInfo{
      .id = 3, .supported_dialects = 3, .preferred_dialect = 1, .name = "notes out"}};
};

// Shared between a test and its instance; tolerant of every thread.
struct Probe {
  // Guards calls alone. The plain fields further down, such as restored, render_modes and
  // last_transport, are written without it, so read them only once the call that writes them has
  // returned.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Takes a lock and may allocate, so TestActiveProcessor::process does not use it and keeps its
  // record in atomics and plain fields; the test for an allocation-free process path depends on
  // that.
  void note(std::string call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
  // Hands over the journal and leaves an empty one under the same lock, so no entry is lost or
  // reported twice. Later calls to count see only what came after.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
  }
  // Compares whole entries, so "activate" does not match the journalled "activate 512"; give the
  // full text.
  size_t count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  // Failure switches.
  std::atomic<int> fail_initialize_processor{0};  // number of calls still to fail
  // This and the switches below stay in force until a test clears them, unlike the countdown
  // above.
  std::atomic<bool> fail_activate{false};
  std::atomic<bool> fail_deactivate{false};
  // Copied into the result of each activation that succeeds.
  std::atomic<bool> latency_changed_on_activate{false};
  std::atomic<bool> fail_process{false};
  std::atomic<bool> fail_restore{false};
  std::atomic<bool> fail_render{false};
  std::atomic<bool> fail_gui{false};
  // What process answers once it has written all its outputs.
  std::atomic<ProcessStatus> status{ProcessStatus::Continue};

  // Latency and tail are read afresh on each query, so a test can change them while the plug-in is
  // active.
  std::atomic<uint32_t> latency{0};
  std::atomic<uint32_t> tail{0};

  // What the GUI was last given (written on the main thread).
  std::optional<HostWindow> gui_parent;
  std::optional<GuiSize> gui_size;

  // Runs inside each process call (audio thread) and each GUI main-thread call.
  std::function<void(ProcessContext&)> on_process;
  std::function<void(const std::string&)> on_gui_call;
  // Runs inside activate, deactivate and on_main_thread, with the adapter's locks held.
  std::function<void(const std::string&)> on_lifecycle;
  // Runs inside each state restore, with the adapter's lifecycle guard held.
  std::function<void()> on_restore;

  // What the last process call saw.
  std::atomic<uint32_t> processed_frames{0};
  // Counted on entry, so calls that fail or throw are included.
  std::atomic<int> process_calls{0};
  std::optional<TransportInfo> last_transport;  // written on the audio thread, read after
  int last_width = 0;                           // 32 or 64
  // Replaced by each restore that succeeds; a refused one leaves it alone.
  std::vector<uint8_t> restored;
  // The bytes the next save hands out. Restoring does not change them.
  std::vector<uint8_t> saved = {'s', 't', 'a', 't', 'e'};
  // Grows by one for each accepted mode; refused modes are not added.
  std::vector<RenderMode> render_modes;
  // Holds the last accepted list of requests, not a history.
  std::vector<AudioPortLayoutRequest> applied_requests;
  std::vector<InputEvent> flushed;  // host events seen by flushes
  std::vector<OutputEvent> flush_output;  // pushed by each flush

  // The host objects the factory received.
  std::optional<PluginHost> host;
};

class TestActiveProcessor;

// The processor while the plug-in is inactive. It carries nothing but the probe, so activate can
// drop it and build a TestActiveProcessor, and deactivate can make a new one.
class TestInactiveProcessor final : public InactiveProcessor {
 public:
  explicit TestInactiveProcessor(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  // Lets TestInstance::activate check through a downcast that it was given back a processor of its
  // own kind.
  AnyProcessor as_any() override { return AnyProcessor(this); }
  PluginStatus flush_params(const InputEvents& input, OutputEvents& output) override {
    probe_->note("inactive.flush");
    return flush(*probe_, input, output);
  }
  // Static so that the active processor can share it, which keeps flushes alike in both states. It
  // copies the host's events to the probe first and then pushes the prepared output, and it
  // reports success in either case.
  static PluginStatus flush(Probe& probe, const InputEvents& input, OutputEvents& output) {
    auto it = input.iter();
    while (auto event = it.next()) probe.flushed.push_back(*event);
    for (const OutputEvent& e : probe.flush_output) output.try_push(e);
    return base::Unit{};
  }

 private:
  std::shared_ptr<Probe> probe_;
};

class TestActiveProcessor final : public ActiveProcessor {
 public:
  explicit TestActiveProcessor(std::shared_ptr<Probe> probe, std::atomic<double>* gain)
      : probe_(std::move(probe)), gain_(gain) {}
  AnyProcessor as_any() override { return AnyProcessor(this); }
  void reset() override { probe_->note("active.reset"); }
  // The counters, the transport and the hook come before the failure switch, so a test can still
  // see what a failing block was given. Outputs are written only after both have let the call
  // through.
  PluginResult<ProcessStatus> process(ProcessContext& context) override {
    probe_->process_calls.fetch_add(1);
    probe_->processed_frames.store(context.frames);
    probe_->last_transport = context.transport;
    // May read and push events or throw; a throw skips the rest of this method and leaves the
    // outputs untouched.
    if (probe_->on_process) probe_->on_process(context);
    if (probe_->fail_process.load()) return base::err(PluginError::message("test process failure"));
    const double gain = gain_->load();
    for (uint32_t p = 0; p < context.audio.port_pair_count(); ++p) {
      auto channels = context.audio.pair(p).channels();
      // Fails when the two sides of a pair have no common sample type. Pairs with a lower index
      // have been written by then.
      if (!channels.ok()) return base::err(PluginError::message("bad channels"));
      // The generic lambda is compiled once for float channels and once for double channels, so
      // both widths run the same loop.
      std::visit(
          [&](auto& pair) {
            // The size of one sample in bits, 4 * 8 = 32 or 8 * 8 = 64. sizeof does not evaluate
            // its operand, so nothing is read through the pointers, even with no output channels.
            probe_->last_width = sizeof(**pair.outputs) * 8;
            for (uint32_t c = 0; c < pair.output_count; ++c) {
              for (uint32_t i = 0; i < pair.frames; ++i) {
                // An output channel without an input partner is filled with silence: with one
                // input and two outputs, channel 1 gets zeros. Each sample is read before the same
                // index is written, so a channel processed in place comes out right.
                const auto in = c < pair.input_count ? pair.inputs[c][i] : 0;
                // The gain is a double, so a float sample is multiplied in double precision and
                // then cast back to its own type.
                pair.outputs[c][i] = static_cast<std::remove_reference_t<decltype(in)>>(in * gain);
              }
            }
          },
          *channels);
    }
    return probe_->status.load();
  }
  PluginStatus flush_params(const InputEvents& input, OutputEvents& output) override {
    probe_->note("active.flush");
    return TestInactiveProcessor::flush(*probe_, input, output);
  }

 private:
  std::shared_ptr<Probe> probe_;
  // Points at the gain_ of the TestInstance that made this processor, so the processor must not be
  // used after the instance is gone.
  std::atomic<double>* gain_;
};

// Answers from its own copy of the parameter list, but reads the gain through a pointer into the
// instance, so it must not be queried after the instance is gone.
class TestParams final : public PluginParamsQuery {
 public:
  TestParams(std::vector<ParamInfo> infos, std::atomic<double>* gain)
      : infos_(std::move(infos)), gain_(gain) {}
  uint32_t param_count() const override { return static_cast<uint32_t>(infos_.size()); }
  PluginResult<ParamInfo> get_info(uint32_t index) const override {
    // This method goes by position in the list; the other lookups go by parameter id.
    if (index >= infos_.size()) return base::err(PluginError::invalid_parameter());
    return infos_[index];
  }
  PluginResult<double> get_value(uint32_t id) const override {
    const ParamInfo* info = find(id);
    if (info == nullptr) return base::err(PluginError::invalid_parameter());
    // Only id 0 has a live value. Any other known id answers its default, so id 7 gives 0.0 in the
    // default recipe.
    return id == 0 ? gain_->load() : info->default_value;
  }
  PluginResult<std::string> value_to_text(uint32_t id, double value) const override {
    if (find(id) == nullptr) return base::err(PluginError::invalid_parameter());
    char text[64];
    // Two decimals for each parameter, stepped ones included: 1.0 becomes "1.00". snprintf cuts a
    // longer text at 63 characters and still ends it with a zero.
    std::snprintf(text, sizeof(text), "%.2f", value);
    return std::string(text);
  }
  PluginResult<double> text_to_value(uint32_t id, std::string_view text) const override {
    if (find(id) == nullptr) return base::err(PluginError::invalid_parameter());
    // A string_view need not end in a zero, which strtod relies on, so it works on a copy.
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // strtod leaves end at the start when it found no number, so "abc" is an error. Text after a
    // number is ignored: "1.5 dB" gives 1.5.
    if (end == copy.c_str()) return base::err(PluginError::invalid_parameter());
    return value;
  }

 private:
  // The result points into infos_, which does not change after construction, so it stays valid as
  // long as this object. Null means an unknown id.
  const ParamInfo* find(uint32_t id) const {
    for (const auto& info : infos_) {
      if (info.id == id) return &info;
    }
    return nullptr;
  }
  std::vector<ParamInfo> infos_;
  std::atomic<double>* gain_;
};

// The state is a plain byte string kept in the probe; it has no link to the gain or the
// parameters.
class TestState final : public PluginStateExtension {
 public:
  explicit TestState(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  PluginResult<SavedState> save_state() override {
    probe_->note("state.save");
    SavedState saved;
    saved.bytes = probe_->saved;
    // The callback holds its own reference to the probe, because it may run after this TestState
    // is gone: TestInstance::state makes a new one for each request.
    auto probe = probe_;
    saved.on_written = [probe](bool failed) { probe->note(failed ? "written.failed" : "written.ok"); };
    return saved;
  }
  PluginStatus restore_state(const std::vector<uint8_t>& bytes) override {
    probe_->note("state.restore");
    // Runs before the failure switch is read and before restored changes, so a hook can still set
    // the switch or look at the previous bytes.
    if (probe_->on_restore) probe_->on_restore();
    if (probe_->fail_restore.load()) return base::err(PluginError::invalid_state());
    probe_->restored = bytes;
    return base::Unit{};
  }

 private:
  std::shared_ptr<Probe> probe_;
};

// One object serves all three port interfaces, answering from its own copy of the recipe.
class TestPorts final : public PluginAudioPortsExtension,
                        public PluginNotePortsExtension,
                        public PluginConfigurableAudioPortsExtension {
 public:
  TestPorts(const Recipe& recipe, std::shared_ptr<Probe> probe)
      : recipe_(recipe), probe_(std::move(probe)) {}
  uint32_t audio_port_count(bool is_input) const override {
    return static_cast<uint32_t>((is_input ? recipe_.audio_inputs : recipe_.audio_outputs).size());
  }
  std::optional<AudioPortInfo> audio_port_info(uint32_t index, bool is_input) const override {
    const auto& list = is_input ? recipe_.audio_inputs : recipe_.audio_outputs;
    if (index >= list.size()) return std::nullopt;
    return list[index];
  }
  uint32_t note_port_count(bool is_input) const override {
    return static_cast<uint32_t>((is_input ? recipe_.note_inputs : recipe_.note_outputs).size());
  }
  std::optional<NotePortInfo> note_port_info(uint32_t index, bool is_input) const override {
    const auto& list = is_input ? recipe_.note_inputs : recipe_.note_outputs;
    if (index >= list.size()) return std::nullopt;
    return list[index];
  }
  // Looks only at the channel counts, which must be 1 or 2. An empty list passes.
  bool can_apply_audio_port_configuration(
      std::span<const AudioPortLayoutRequest> requests) const override {
    for (const auto& r : requests) {
      if (r.channel_count != 1 && r.channel_count != 2) return false;
    }
    return true;
  }
  PluginStatus apply_audio_port_configuration(
      std::span<const AudioPortLayoutRequest> requests) override {
    // The whole list is checked before anything is recorded, so one bad request refuses them all
    // and the earlier record stays.
    if (!can_apply_audio_port_configuration(requests)) {
      return base::err(PluginError::message("only mono or stereo"));
    }
    // The requests are only recorded; the port counts and port infos keep answering from the
    // recipe.
    probe_->applied_requests.assign(requests.begin(), requests.end());
    return base::Unit{};
  }

 private:
  Recipe recipe_;
  std::shared_ptr<Probe> probe_;
};

class TestSmallExtensions final : public PluginLatencyExtension,
                                  public PluginTailExtension,
                                  public PluginRenderExtension {
 public:
  explicit TestSmallExtensions(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  uint32_t latency_frames() const override { return probe_->latency.load(); }
  uint32_t tail_frames() const override { return probe_->tail.load(); }
  bool has_hard_realtime_requirement() const override { return false; }
  PluginStatus set_render_mode(RenderMode mode) override {
    // Checked before the mode is recorded, so a refused mode leaves no trace in render_modes.
    if (probe_->fail_render.load()) return base::err(PluginError::message("no offline here"));
    probe_->render_modes.push_back(mode);
    return base::Unit{};
  }

 private:
  std::shared_ptr<Probe> probe_;
};

// A single object plays all the GUI roles and hands itself out through shared_from_this. It
// therefore has to be owned by a shared_ptr, as TestInstance::gui does with make_shared; otherwise
// shared_from_this throws.
class TestGui final : public PluginGuiExtension,
                      public PluginGuiApiSupportExtension,
                      public PluginGuiQueryExtension,
                      public PluginGuiMainThreadExtension,
                      public std::enable_shared_from_this<TestGui> {
 public:
  TestGui(std::shared_ptr<Probe> probe, std::vector<GuiApi> apis)
      : probe_(std::move(probe)), apis_(std::move(apis)) {}
  std::shared_ptr<PluginGuiApiSupportExtension> api_support() override { return shared_from_this(); }
  std::shared_ptr<PluginGuiQueryExtension> query() override { return shared_from_this(); }
  std::shared_ptr<PluginGuiMainThreadExtension> main_thread() override { return shared_from_this(); }

  bool is_api_supported(GuiApi api, bool floating) const override {
    // Embedding only: a floating window is refused for every API, listed or not.
    return std::find(apis_.begin(), apis_.end(), api) != apis_.end() && !floating;
  }
  std::optional<std::pair<GuiApi, bool>> preferred_api() const override {
    if (apis_.empty()) return std::nullopt;
    return std::make_pair(apis_.front(), false);
  }
  // A fixed answer. set_size records the new size in the probe but does not change what is
  // reported here.
  PluginResult<GuiSize> get_size() const override { return GuiSize{800, 600}; }
  bool can_resize() const override { return true; }
  std::optional<GuiResizeHints> resize_hints() const override {
    return GuiResizeHints{16, 9, true, true, true};
  }
  PluginResult<GuiSize> adjust_size(GuiSize size) const override {
    if (size.width < 100) return base::err(PluginError::invalid_parameter());
    // Derives a 16:9 size from the width alone and ignores the height: 800 by 600 becomes 800 by
    // 450. Integer division rounds down, so a width of 101 gives a height of 56.
    return GuiSize{size.width, size.width * 9 / 16};
  }
  PluginStatus create(GuiApi, bool) override { return call("gui.create"); }
  // Has no way to report a failure, so fail_gui changes nothing here, while the journal entry and
  // the hook still happen.
  void destroy() override { (void)call("gui.destroy"); }
  PluginStatus set_scale(double) override { return call("gui.set_scale"); }
  PluginStatus set_size(GuiSize size) override {
    // Stored before call() runs, so the hook can already see the size and it is kept even when the
    // call is then refused. set_parent treats its window the same way.
    probe_->gui_size = size;
    return call("gui.set_size");
  }
  PluginStatus set_parent(HostWindow window) override {
    probe_->gui_parent = window;
    return call("gui.set_parent");
  }
  PluginStatus show() override { return call("gui.show"); }
  PluginStatus hide() override { return call("gui.hide"); }

 private:
  // The shared path of the GUI's main-thread calls: journal, then hook, then failure switch. The
  // switch is read last, so a hook can make the very call it runs in fail.
  PluginStatus call(const std::string& name) {
    probe_->note(name);
    if (probe_->on_gui_call) probe_->on_gui_call(name);
    if (probe_->fail_gui.load()) return base::err(PluginError::message("gui says no"));
    return base::Unit{};
  }
  std::shared_ptr<Probe> probe_;
  std::vector<GuiApi> apis_;
};

// Ties the pieces together: it makes the processors, hands out the extensions and owns the gain
// that TestParams and the active processor read by pointer. The ports and the small extensions are
// built once and shared, while params, state and GUI objects are made anew on each request and
// keep their lasting data in the probe or here.
class TestInstance final : public PluginInstance {
 public:
  TestInstance(Recipe recipe, std::shared_ptr<Probe> probe)
      : recipe_(std::move(recipe)), probe_(std::move(probe)) {
    // Uses the members, as the constructor's parameters have already been moved from.
    ports_ = std::make_shared<TestPorts>(recipe_, probe_);
    small_ = std::make_shared<TestSmallExtensions>(probe_);
  }
  // Journalled apart from "destroy", so a test can tell the adapter's destroy call from the moment
  // the object is really freed, and check their order.
  ~TestInstance() override { probe_->note("instance.dropped"); }

  PluginResult<std::unique_ptr<InactiveProcessor>> initialize_processor() override {
    probe_->note("initialize_processor");
    // Counts down: a value of 2 fails the next two calls, and the third succeeds.
    if (probe_->fail_initialize_processor.load() > 0) {
      probe_->fail_initialize_processor.fetch_sub(1);
      return base::err(PluginError::message("no processor today"));
    }
    return std::unique_ptr<InactiveProcessor>(std::make_unique<TestInactiveProcessor>(probe_));
  }
  PluginResult<ActivationResult> activate(const ActivationConfig& config,
                                          std::unique_ptr<InactiveProcessor> processor) override {
    // Gives entries such as "activate 512" or, when the host supplied a tail object, "activate 512
    // tail".
    probe_->note("activate " + std::to_string(config.max_frames) +
                 (config.host_tail ? " tail" : ""));
    if (probe_->on_lifecycle) probe_->on_lifecycle("activate");
    // Accepts only a processor of the kind that initialize_processor and deactivate return. It is
    // owned by this call, so a refusal here or below destroys it.
    if (processor == nullptr || processor->as_any().downcast<TestInactiveProcessor>() == nullptr) {
      return base::err(PluginError::invalid_state());
    }
    if (probe_->fail_activate.load()) return base::err(PluginError::requires_inactive());
    // Kept only once the activation can no longer be refused, so a failed attempt leaves the
    // previous one in place.
    last_tail_ = config.host_tail;
    ActivationResult result;
    result.processor = std::make_unique<TestActiveProcessor>(probe_, &gain_);
    result.latency_changed = probe_->latency_changed_on_activate.load();
    return result;
  }
  PluginResult<std::unique_ptr<InactiveProcessor>> deactivate(
      std::unique_ptr<ActiveProcessor> processor) override {
    probe_->note("deactivate");
    if (probe_->on_lifecycle) probe_->on_lifecycle("deactivate");
    // The counterpart of the check in activate. The active processor is destroyed when this call
    // ends, also on a refusal, and success answers with a new inactive one.
    if (processor == nullptr || processor->as_any().downcast<TestActiveProcessor>() == nullptr) {
      return base::err(PluginError::invalid_state());
    }
    if (probe_->fail_deactivate.load()) return base::err(PluginError::message("stuck"));
    return std::unique_ptr<InactiveProcessor>(std::make_unique<TestInactiveProcessor>(probe_));
  }
  void destroy() override { probe_->note("destroy"); }
  void on_main_thread() override {
    probe_->note("on_main_thread");
    if (probe_->on_lifecycle) probe_->on_lifecycle("on_main_thread");
  }

  std::shared_ptr<PluginAudioPortsExtension> audio_ports() override {
    return recipe_.audio_ports ? ports_ : nullptr;
  }
  std::shared_ptr<PluginConfigurableAudioPortsExtension> configurable_audio_ports() override {
    return recipe_.configurable_audio_ports ? ports_ : nullptr;
  }
  std::shared_ptr<PluginNotePortsExtension> note_ports() override {
    return recipe_.note_ports ? ports_ : nullptr;
  }
  std::shared_ptr<PluginParamsQuery> params() override {
    // Each query object has its own copy of the list but shares the one gain.
    return std::make_shared<TestParams>(recipe_.params, &gain_);
  }
  std::shared_ptr<PluginStateExtension> state() override {
    return recipe_.state ? std::make_shared<TestState>(probe_) : nullptr;
  }
  std::shared_ptr<PluginGuiExtension> gui() override {
    return recipe_.gui ? std::make_shared<TestGui>(probe_, recipe_.gui_apis) : nullptr;
  }
  std::shared_ptr<PluginRenderExtension> render() override {
    return recipe_.render ? small_ : nullptr;
  }
  std::shared_ptr<PluginTailExtension> tail() override { return recipe_.tail ? small_ : nullptr; }
  std::shared_ptr<PluginLatencyExtension> latency() override {
    return recipe_.latency ? small_ : nullptr;
  }

  // Null before the first successful activation, or when the last one came without a host tail.
  std::shared_ptr<HostTail> last_tail() const { return last_tail_; }

 private:
  Recipe recipe_;
  std::shared_ptr<Probe> probe_;
  // Starts at 1.0, equal to the default of parameter 0 in the default recipe, so process copies
  // its input to its output. It is atomic because processors and parameter queries may read it on
  // different threads.
  std::atomic<double> gain_{1.0};
  std::shared_ptr<TestPorts> ports_;
  std::shared_ptr<TestSmallExtensions> small_;
  std::shared_ptr<HostTail> last_tail_;
};

}  // namespace zorv_clap_adapter::test_plugin
