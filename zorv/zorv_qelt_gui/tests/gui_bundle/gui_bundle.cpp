// A loadable CLAP bundle whose instances have no audio and one editor: the GUI controller
// over the test runtime factory, with the product editor's sizes, so that a host can drive
// the GUI shell through "clap.gui". What the runtimes are asked goes to the bundle's log
// (target "zorv_qelt_gui::tests::gui_bundle"), between the shell's own lines. The bundle
// logs to the standard location (ZORV_LOG_DIR when set) under the base name "Qelt GUI Test".
// With QELT_GUI_TEST_FRONTEND set ("zip:<archive file>" or "url:<address>") the editor is a
// real web view instead, showing that archive (served as qelt-plugin://localhost/) or address,
// in a backdrop of the colour kBackdropColour, which no test page has.
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_clap_adapter/export.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/interface/entry.h"
#include "zorv_clap_adapter/interface/factory.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/controller.h"
#include "zorv_qelt_gui/tests/test_runtime.h"
#include "zorv_qelt_gui/web_view_session.h"

namespace {

using namespace zorv_clap_adapter;

constexpr std::string_view kTarget = "zorv_qelt_gui::tests::gui_bundle";
constexpr std::string_view kPluginId = "com.quorvane.qelt-gui-test";
// What the web-view editor names as its page's colour: unlike any test page's, so that a check
// tells the page from the backdrop.
constexpr std::array<uint8_t, 4> kBackdropColour = {0x5a, 0x14, 0x30, 0xff};

class SilentProcessor final : public InactiveProcessor, public ActiveProcessor {
 public:
  AnyProcessor as_any() override { return AnyProcessor(this); }
  void reset() override {}
  PluginResult<ProcessStatus> process(ProcessContext&) override { return ProcessStatus::Sleep; }
  PluginStatus flush_params(const InputEvents&, OutputEvents&) override {
    return base::ok_status<PluginError>();
  }
};

class NoParams final : public PluginParamsQuery {
 public:
  uint32_t param_count() const override { return 0; }
  PluginResult<ParamInfo> get_info(uint32_t) const override {
    return base::err(PluginError::invalid_parameter());
  }
  PluginResult<double> get_value(uint32_t) const override {
    return base::err(PluginError::invalid_parameter());
  }
  PluginResult<std::string> value_to_text(uint32_t, double) const override {
    return base::err(PluginError::invalid_parameter());
  }
  PluginResult<double> text_to_value(uint32_t, std::string_view) const override {
    return base::err(PluginError::invalid_parameter());
  }
};

// The editor as a web view: every operation goes to the web-view session.
class WebViewRuntime final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  explicit WebViewRuntime(std::unique_ptr<zorv_qelt_gui::QeltWebViewSession> session)
      : session_(std::move(session)) {}
  PluginStatus set_scale(double scale) override { return session_->set_scale(scale); }
  PluginStatus set_size(uint32_t width, uint32_t height) override {
    return session_->set_size(width, height);
  }
  PluginStatus show(const run_loop::RunLoopLocal&) override { return session_->show(); }
  PluginStatus hide() override { return session_->hide(); }

 private:
  std::unique_ptr<zorv_qelt_gui::QeltWebViewSession> session_;
};

// The archive's bytes stay for the life of the bundle: a web view serving them may outlive
// the instance that opened it by a turn of the run loop.
std::span<const uint8_t> archive_bytes(const std::string& path) {
  static const std::vector<uint8_t> bytes = [&] {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// The frontend QELT_GUI_TEST_FRONTEND names, if any.
std::optional<zorv_qelt_gui::QeltWebFrontend> test_frontend() {
  const char* value = std::getenv("QELT_GUI_TEST_FRONTEND");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text.starts_with("zip:")) {
    return zorv_qelt_gui::QeltWebFrontend{zorv_qelt_gui::QeltWebFrontend::Zip{
        "qelt-plugin", "qelt-plugin://localhost/", archive_bytes(std::string(text.substr(4)))}};
  }
  if (text.starts_with("url:")) {
    return zorv_qelt_gui::QeltWebFrontend{
        zorv_qelt_gui::QeltWebFrontend::Url{std::string(text.substr(4))}};
  }
  return std::nullopt;
}

class WebViewRuntimeFactory final : public zorv_qelt_gui::QeltGuiFactory {
 public:
  explicit WebViewRuntimeFactory(zorv_qelt_gui::QeltWebFrontend frontend)
      : frontend_(std::move(frontend)) {}

  std::optional<std::array<uint8_t, 4>> page_background() const override {
    return kBackdropColour;
  }

  PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>> create_gui_runtime(
      const run_loop::RunLoopLocal&, GuiApi, bool, uint32_t width, uint32_t height,
      const zorv_qelt_gui::ParentWindowHandle& parent) override {
    auto session = zorv_qelt_gui::QeltWebViewSession::create(
        zorv_qelt_gui::QeltWebViewSessionConfig{.frontend = frontend_,
                                                .parent = parent,
                                                .plugin_id = std::string(kPluginId),
                                                .width = width,
                                                .height = height},
        qelt::QeltCommandHandler::create());
    if (!session.ok()) return base::err(std::move(session).error());
    return std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>(
        std::make_unique<WebViewRuntime>(std::move(session).value()));
  }

 private:
  zorv_qelt_gui::QeltWebFrontend frontend_;
};

class EditorOnlyInstance final : public PluginInstance {
 public:
  explicit EditorOnlyInstance(PluginHost host) {
    auto journal = std::make_shared<zorv_qelt_gui::testing::RuntimeJournal>();
    journal->on_line = [](const std::string& line) {
      ZLOG_INFO(kTarget, "test runtime: {}", line);
    };
    auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(
        1151, 658, zorv_qelt_gui::GuiSizeLimits{750, 500, 2760, 1260}, host.gui);
    std::unique_ptr<zorv_qelt_gui::QeltGuiFactory> factory;
    if (auto frontend = test_frontend()) {
      factory = std::make_unique<WebViewRuntimeFactory>(std::move(*frontend));
    } else {
      factory = std::make_unique<zorv_qelt_gui::testing::TestRuntimeFactory>(journal);
    }
    gui_ = zorv_qelt_gui::QeltGuiController::make(std::move(factory), std::move(resize).value(),
                                                  host.host_context);
  }

  PluginResult<std::unique_ptr<InactiveProcessor>> initialize_processor() override {
    return std::unique_ptr<InactiveProcessor>(std::make_unique<SilentProcessor>());
  }
  PluginResult<ActivationResult> activate(const ActivationConfig&,
                                          std::unique_ptr<InactiveProcessor>) override {
    ActivationResult result;
    result.processor = std::make_unique<SilentProcessor>();
    return result;
  }
  PluginResult<std::unique_ptr<InactiveProcessor>> deactivate(
      std::unique_ptr<ActiveProcessor>) override {
    return std::unique_ptr<InactiveProcessor>(std::make_unique<SilentProcessor>());
  }
  void destroy() override { gui_.reset(); }
  void on_main_thread() override {}

  std::shared_ptr<PluginAudioPortsExtension> audio_ports() override { return nullptr; }
  std::shared_ptr<PluginConfigurableAudioPortsExtension> configurable_audio_ports() override {
    return nullptr;
  }
  std::shared_ptr<PluginNotePortsExtension> note_ports() override { return nullptr; }
  std::shared_ptr<PluginParamsQuery> params() override { return std::make_shared<NoParams>(); }
  std::shared_ptr<PluginStateExtension> state() override { return nullptr; }
  std::shared_ptr<PluginGuiExtension> gui() override { return gui_; }
  std::shared_ptr<PluginRenderExtension> render() override { return nullptr; }
  std::shared_ptr<PluginTailExtension> tail() override { return nullptr; }
  std::shared_ptr<PluginLatencyExtension> latency() override { return nullptr; }

 private:
  std::shared_ptr<zorv_qelt_gui::QeltGuiController> gui_;
};

constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect, PluginFeature::Utility};

class GuiBundleFactory final : public PluginFactory {
 public:
  uint32_t plugin_count() const override { return 1; }
  std::optional<PluginDescriptor> plugin_descriptor(uint32_t index) const override {
    if (index != 0) return std::nullopt;
    return PluginDescriptor{.id = kPluginId,
                            .name = "Qelt GUI Test",
                            .vendor = "Quorvane",
                            .version = "0.0.1",
                            .features = kFeatures};
  }
  std::unique_ptr<PluginInstance> create_plugin(std::string_view plugin_id,
                                                PluginHost host) override {
    if (plugin_id != kPluginId) return nullptr;
    return std::make_unique<EditorOnlyInstance>(std::move(host));
  }
};

constexpr PluginLogConfig kLogConfig{LogLocationMode::Standard, "", "Qelt GUI Test", ""};

class GuiBundleEntry final : public PluginEntry {
 public:
  constexpr GuiBundleEntry() = default;
  const PluginLogConfig* log_config() const override { return &kLogConfig; }
  PluginStatus init(const std::optional<std::string>&) override { return base::Unit{}; }
  EntryDeinitOutcome deinit() override { return {}; }
  void attach_main_thread() override {}
  void detach_main_thread() override {}
  PluginFactory* plugin_factory() override {
    static GuiBundleFactory factory;
    return &factory;
  }
};

constinit GuiBundleEntry g_entry;
constinit ClapEntryState g_entry_state{&g_entry, &kFileLoggerHooks};

}  // namespace

ZORV_CLAP_EXPORT_ENTRY(g_entry_state)
