// The process's logging facade: level-filtered records with a target (the module path, such
// as "zorv_core_device::gui_notification_hub") go to the one installed logger. Any thread
// except the audio thread, which logs only through zorv_log/rt.h.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace zorv_log {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

// What the facade hands records to; installed once per process.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process logger; false when one is installed already (the new one is not used).
bool set_logger(Logger* logger);
// Uninstalls `logger` when it is the installed one (false otherwise) and lets every record
// through to the level check again as before the first install. Nothing may log meanwhile.
bool clear_logger(Logger* logger);
Logger* logger();

// Records above this level return at once, before formatting.
void set_max_level(Level level);
Level max_level();

bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);

template <class... Args>
void logf(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
  if (level > max_level() || logger() == nullptr) return;
  fmt::memory_buffer buffer;
  fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
  log(level, target, std::string_view(buffer.data(), buffer.size()));
}

}  // namespace zorv_log

#define ZLOG_ERROR(target, ...) ::zorv_log::logf(::zorv_log::Level::Error, target, __VA_ARGS__)
#define ZLOG_WARN(target, ...) ::zorv_log::logf(::zorv_log::Level::Warn, target, __VA_ARGS__)
#define ZLOG_INFO(target, ...) ::zorv_log::logf(::zorv_log::Level::Info, target, __VA_ARGS__)
#define ZLOG_DEBUG(target, ...) ::zorv_log::logf(::zorv_log::Level::Debug, target, __VA_ARGS__)
#define ZLOG_TRACE(target, ...) ::zorv_log::logf(::zorv_log::Level::Trace, target, __VA_ARGS__)
