#include <atomic>

#include "zorv_log/log.h"

namespace zorv_log {
namespace {
std::atomic<Logger*> g_logger{nullptr};
std::atomic<uint8_t> g_max_level{static_cast<uint8_t>(Level::Off)};
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

bool set_logger(Logger* logger) {
  Logger* expected = nullptr;
  return g_logger.compare_exchange_strong(expected, logger);
}

bool clear_logger(Logger* logger) {
  Logger* expected = logger;
  if (!g_logger.compare_exchange_strong(expected, nullptr)) return false;
  set_max_level(Level::Off);
  return true;
}

Logger* logger() { return g_logger.load(std::memory_order_acquire); }

void set_max_level(Level level) {
  g_max_level.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
}

Level max_level() { return static_cast<Level>(g_max_level.load(std::memory_order_relaxed)); }

bool enabled(Level level, std::string_view target) {
  Logger* l = logger();
  return l != nullptr && level <= max_level() && l->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
  Logger* l = logger();
  if (l == nullptr || level > max_level() || level == Level::Off) return;
  l->log(Record{level, target, message});
}

}  // namespace zorv_log
