#include "gui/runtime_commands.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "json/read.h"
#include "quorvane_gui_bridge/bridge_adaptors.h"
#include "quorvane_gui_bridge/page_text.h"
#include "zorv_log/log.h"

namespace brimlet_plugin::gui {

namespace {

base::Result<std::string, json::Value> string_argument(const json::Value& args,
                                                       std::string_view name) {
  const json::Value* argument = args.find(name);
  if (argument == nullptr) {
    return base::err(json::Value(fmt::format("Missing argument '{}'", name)));
  }
  auto text = json::read_string(*argument);
  if (!text.ok()) return base::err(quorvane_gui_bridge::bridge_error_text(text.error()));
  return std::move(text).value();
}

}  // namespace

base::Result<json::Value, json::Value> log_gui_error(
    const json::Value& args, const quorvane_plugin_diagnostics::DiagnosticsInstance& instance) {
  auto code = string_argument(args, "code");
  if (!code.ok()) return base::err(std::move(code).error());
  auto message = string_argument(args, "message");
  if (!message.ok()) return base::err(std::move(message).error());
  ZLOG_ERROR(kRuntimeLogTarget, "code={} instance={} diagnostic_session_id={} reason={}",
             quorvane_gui_bridge::page_text_for_log(code.value(), kMaxGuiErrorCodeChars),
             instance.instance_id, instance.diagnostic_session_id,
             quorvane_gui_bridge::page_text_for_log(message.value(), kMaxGuiErrorMessageChars));
  return json::Value(json::Object{{"ok", true}});
}

json::Value notice_sequence(const NoticeCounter& counter) {
  return json::Object{{"sequence", counter.load(std::memory_order_seq_cst)}};
}

void register_runtime_commands(quorvane_gui_bridge::GuiCommands& commands,
                               const quorvane_plugin_diagnostics::DiagnosticsInstance& instance,
                               std::shared_ptr<NoticeCounter> notice_counter) {
  commands.register_command(kLogGuiErrorCommand, [instance](json::Value args) {
    return log_gui_error(args, instance);
  });
  commands.register_command(kNoticeSequenceCommand, [notice_counter](json::Value) {
    return base::Result<json::Value, json::Value>(notice_sequence(*notice_counter));
  });
}

void apply_diagnostic_consent_from_json(quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics,
                                        const json::Value& reply) {
  const json::Value* consent = reply.find("crash_reporting_consent");
  const bool* granted = consent != nullptr ? consent->as_bool() : nullptr;
  if (granted != nullptr) diagnostics.apply_consent(!*granted);
}

}  // namespace brimlet_plugin::gui
