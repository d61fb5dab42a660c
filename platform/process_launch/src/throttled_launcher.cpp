#include "process_launch/throttled_launcher.h"

#include <utility>

namespace process_launch {

ThrottledLauncher::ThrottledLauncher(std::shared_ptr<ProgramLauncher> inner, Clock clock)
    : inner_(std::move(inner)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

base::Status<std::string> ThrottledLauncher::launch_detached(
    const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> key;
  key.reserve(arguments.size() + 1);
  key.push_back(program);
  key.insert(key.end(), arguments.begin(), arguments.end());
  {
    std::unique_lock lock(mutex_);
    const auto now = clock_();
    std::erase_if(recent_, [&](const auto& entry) { return now - entry.second >= kRepeatWindow; });
    // The same thing opened a moment ago is already on its way to the user.
    if (recent_.contains(key)) return base::Unit{};
    recent_[key] = now;
    slot_free_.wait(lock, [this] { return running_ < kMaxLaunchesAtOnce; });
    ++running_;
  }
  auto launched = inner_->launch_detached(program, arguments);
  {
    std::lock_guard lock(mutex_);
    --running_;
    // A launch that failed did not open anything: the user may try again at once.
    if (!launched.ok()) recent_.erase(key);
  }
  slot_free_.notify_one();
  return launched;
}

}  // namespace process_launch
