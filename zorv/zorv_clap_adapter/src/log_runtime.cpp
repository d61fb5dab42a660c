#include "zorv_clap_adapter/log_runtime.h"

#include "zorv_log/file_logger.h"

namespace zorv_clap_adapter {
namespace {

using zorv_log::file_logger::PluginLogRuntime;

std::shared_ptr<void> configure_file_logger(const PluginLogConfig& config) {
  std::optional<PluginLogRuntime> runtime = zorv_log::file_logger::configure_plugin(config);
  if (!runtime) return nullptr;
  return std::make_shared<PluginLogRuntime>(std::move(*runtime));
}

std::shared_ptr<void> retain_file_logger(const std::shared_ptr<void>& runtime) {
  if (!runtime) return nullptr;
  return static_cast<const PluginLogRuntime*>(runtime.get())->retain_instance();
}

void uninstall_file_logger() { (void)zorv_log::file_logger::uninstall_plugin_logger(); }

}  // namespace

const LogRuntimeHooks kFileLoggerHooks{&configure_file_logger, &retain_file_logger,
                                       &uninstall_file_logger};

}  // namespace zorv_clap_adapter
