// The plug-in's log configuration: where the process logger writes and under which base name.
// A constant record owned by the product entry and handed to the logger once per process;
// plain data, any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorv_log {

// How the logger finds its file.
enum class LogLocationMode : uint64_t {
  // ZORV_LOG_DIR, else <XDG state home>/Quorvane/<base name> (~/.local/state by default).
  Standard = 0,
  // `path` is the folder.
  Folder = 1,
  // `path` is the log file itself (no archiving).
  File = 2,
  // Standard error only, no file.
  StderrOnly = 3,
};

struct PluginLogConfig {
  LogLocationMode location_mode = LogLocationMode::Standard;
  // The folder in mode Folder, the log file in mode File; not read otherwise.
  std::string_view path;
  // Names the log file ("<base name> Latest.log") and, in mode Standard, its folder.
  std::string_view base_name;
  // Carried for the product (its development log folder); the logger does not read it.
  std::string_view second_path;
};

}  // namespace zorv_log
