/*
 * Collects log records in memory so that they can be inspected afterwards. All LogCapture objects
 * share one process-wide logger, so constructing one discards what was recorded before, and take
 * empties the store for the others too.
 */
#include "zorv_log/log_capture.h"

#include <mutex>
#include <utility>

namespace zorv_log {
namespace {

class CapturingLogger final : public Logger {
 public:
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const Record& r) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({r.level, std::string(r.target), std::string(r.message)});
  }
  void flush() override {}
  std::vector<CapturedRecord> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(records_, {});
  }
  std::vector<CapturedRecord> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// The first call installs the logger and opens the level to Trace; the static makes this happen
// once. The instance is never deleted, so the installed pointer stays valid.
CapturingLogger& capturing_logger() {
  static CapturingLogger* instance = [] {
    auto* l = new CapturingLogger();
    set_logger(l);
    set_max_level(Level::Trace);
    return l;
  }();
  return *instance;
}

}  // namespace

LogCapture::LogCapture() { capturing_logger().take(); }

std::vector<CapturedRecord> LogCapture::take() { return capturing_logger().take(); }

bool LogCapture::contains(std::string_view message) { return count(message) > 0; }

// Counts records whose whole message equals the text; a substring does not count.
size_t LogCapture::count(std::string_view message) {
  size_t n = 0;
  for (const auto& r : capturing_logger().snapshot()) n += (r.message == message);
  return n;
}

}  // namespace zorv_log
