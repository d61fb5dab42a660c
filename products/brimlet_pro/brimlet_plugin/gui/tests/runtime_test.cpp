#include "gui/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brimlet_core_device/request_kinds.h"
#include "quorvane_plugin_diagnostics/product_config.h"
#include "scripted_edit_control.h"
#include "zorv_log/log_capture.h"

namespace brimlet_plugin::gui {
namespace {

namespace cap = zorv_clap_adapter;
namespace rq = brimlet_core_device::requests;
using testing::reply;
using testing::ScriptedEditControl;
using Trace = std::vector<std::string>;

// The framework's runtime: records each call, answers with the next scripted result.
class ScriptedRuntime final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  ScriptedRuntime(Trace& trace, std::vector<cap::PluginStatus>& answers)
      : trace_(trace), answers_(answers) {}
  ~ScriptedRuntime() override { trace_.push_back("inner dropped"); }
  cap::PluginStatus set_scale(double) override { return next("set_scale"); }
  cap::PluginStatus set_size(uint32_t, uint32_t) override { return next("set_size"); }
  cap::PluginStatus show(const run_loop::RunLoopLocal&) override { return next("show"); }
  cap::PluginStatus hide() override { return next("hide"); }

 private:
  cap::PluginStatus next(const char* call) {
    trace_.push_back(call);
    if (answers_.empty()) return base::Unit{};
    cap::PluginStatus answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }
  Trace& trace_;
  std::vector<cap::PluginStatus>& answers_;
};

const cap::PluginStatus kOk = base::Unit{};
const cap::PluginStatus kFailed = base::err(cap::PluginError::message("failed to resize webview"));

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_loop.ok());
    edit->answer = [this](const testing::cdi::DeviceRequest& request) -> testing::Response {
      const bool visible =
          std::any_cast<rq::SetTelemetryVisible::Payload>(request.payload).visible;
      trace.push_back(visible ? "telemetry on" : "telemetry off");
      return reply<rq::SetTelemetryVisible>({});
    };
    runtime = std::make_unique<DiagnosedRuntime>(
        instance(),
        std::make_unique<BrimletRuntime>(std::make_unique<ScriptedRuntime>(trace, answers), edit),
        diagnostics, quorvane_plugin_diagnostics::PageDiagnostics(diagnostics, instance()));
  }

  static quorvane_plugin_diagnostics::DiagnosticsInstance instance() {
    return {.instance_id = 3,
            .diagnostic_session_id = "s",
            .host_context = zorv_host_context::HostContext({}, zorv_host_context::PluginFormat::Clap, {})};
  }
  run_loop::RunLoopLocal local() { return run_loop::RunLoop::current_local().value(); }
  // The GUI failure reports logged so far, by stage.
  std::vector<std::string> reported_stages() {
    std::vector<std::string> stages;
    for (const auto& record : logs.take()) {
      if (!record.message.starts_with("code=gui.creation_failed stage=")) continue;
      const std::string rest = record.message.substr(31);
      stages.push_back(rest.substr(0, rest.find(' ')));
    }
    return stages;
  }
  Trace take() { return std::exchange(trace, {}); }

  base::Result<run_loop::RunLoopGuard, run_loop::Error> run_loop = run_loop::RunLoop::init();
  zorv_log::LogCapture logs;
  Trace trace;
  std::vector<cap::PluginStatus> answers;
  quorvane_plugin_diagnostics::PluginDiagnostics diagnostics{
      quorvane_plugin_diagnostics::brimlet_diagnostics_config()};
  std::shared_ptr<ScriptedEditControl> edit = std::make_shared<ScriptedEditControl>();
  std::unique_ptr<DiagnosedRuntime> runtime;
};

TEST_F(RuntimeTest, TelemetryFollowsSuccessfulShowsAndHidesAndEndsWithTheRuntime) {
  answers = {kOk, kOk, kFailed, kFailed};
  EXPECT_TRUE(runtime->show(local()).ok());
  EXPECT_TRUE(runtime->hide().ok());
  EXPECT_FALSE(runtime->show(local()).ok());
  EXPECT_FALSE(runtime->hide().ok());
  runtime.reset();
  EXPECT_EQ(take(), (Trace{"show", "telemetry on", "hide", "telemetry off", "show", "hide",
                           "telemetry off", "inner dropped"}));
}

TEST_F(RuntimeTest, OnlyTheFirstCallOfEachOperationIsReported) {
  struct Case {
    const char* stage;
    std::function<cap::PluginStatus(DiagnosedRuntime&)> call;
    std::vector<cap::PluginStatus> answers;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"size", [](DiagnosedRuntime& r) { return r.set_size(800, 600); }, {kOk, kFailed}, {}},
      {"size", [](DiagnosedRuntime& r) { return r.set_size(800, 600); }, {kFailed, kFailed},
       {"initial_size"}},
      {"scale", [](DiagnosedRuntime& r) { return r.set_scale(2.0); }, {kFailed, kOk},
       {"initial_scale"}},
      {"show", [this](DiagnosedRuntime& r) { return r.show(local()); }, {kFailed, kOk, kFailed},
       {"initial_show"}},
  };
  for (const Case& c : cases) {
    SetUp();
    reported_stages();
    answers = c.answers;
    for (const cap::PluginStatus& expected : c.answers) {
      EXPECT_EQ(c.call(*runtime).ok(), expected.ok()) << c.stage;
    }
    EXPECT_EQ(reported_stages(), c.reported) << c.stage;
  }
}

}  // namespace
}  // namespace brimlet_plugin::gui
