// The process logger: installs itself behind the logging facade once (until a bundle's
// last deinit uninstalls it) from the plug-in's PluginLogConfig, filters records by the
// ZORV_LOG variable (see level_filter.h), and writes each line to standard error and to
// "<base name> Latest.log". While a plug-in instance holds an AsyncFileLoggerGuard, lines go
// through the "zorv-log-writer" thread, which also drains the realtime ring (rt.h); otherwise
// they are written on the calling thread. Any thread but the audio thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "zorv_log/log_files.h"
#include "zorv_log/plugin_log_config.h"

namespace zorv_log::file_logger {

inline constexpr const char* kLogDirVariable = "ZORV_LOG_DIR";
inline constexpr size_t kWriterQueueCapacity = 4096;

struct FileLoggerShared;

// Counts as one live plug-in instance while it lives: the writer thread runs while any
// guard exists. Dropping the last one stops the writer after it has written what is queued.
class AsyncFileLoggerGuard {
 public:
  explicit AsyncFileLoggerGuard(std::shared_ptr<FileLoggerShared> shared);
  ~AsyncFileLoggerGuard();
  AsyncFileLoggerGuard(const AsyncFileLoggerGuard&) = delete;
  AsyncFileLoggerGuard& operator=(const AsyncFileLoggerGuard&) = delete;

 private:
  std::shared_ptr<FileLoggerShared> shared_;
};

// A handle on the installed logger, kept by the plug-in entry.
class PluginLogRuntime {
 public:
  explicit PluginLogRuntime(std::shared_ptr<FileLoggerShared> shared);
  std::unique_ptr<AsyncFileLoggerGuard> retain_instance() const;

 private:
  std::shared_ptr<FileLoggerShared> shared_;
};

// Installs the process logger the first time; every call (whatever its config) gives a
// runtime on that installation, or none when another logger was installed first.
std::optional<PluginLogRuntime> configure_plugin(const PluginLogConfig& config);
// configure_plugin followed by retain_instance, for programs that are not plug-ins.
std::unique_ptr<AsyncFileLoggerGuard> configure_standalone(const PluginLogConfig& config);

// Undoes configure_plugin's installation for a bundle that is about to be unloaded: the
// logger leaves the facade, the writer is stopped, and the realtime ring, the filter and the
// recorded paths are freed; the log file closes once no PluginLogRuntime is left. A later
// configure_plugin installs afresh. Refused (false, nothing changed) while an instance guard
// lives. Nothing may log meanwhile: the caller has stopped every thread that could.
bool uninstall_plugin_logger();

// The canonical path of the log file being written and its folder; none before the
// location is resolved and when no file could be opened.
std::optional<std::filesystem::path> current_log_file();
std::optional<std::filesystem::path> current_log_dir();

// Returns once every line logged before the call (and every realtime record) has reached
// the file; errors: "log writer disconnected", "log flush reply disconnected", or the flush's.
base::Status<LogError> flush_pending_logs_blocking();

// The current log file followed by the newest archives, within a count and byte budget.
base::Result<std::vector<std::filesystem::path>, LogError> collect_recent_log_files(
    size_t max_files, uint64_t max_bytes);

}  // namespace zorv_log::file_logger
