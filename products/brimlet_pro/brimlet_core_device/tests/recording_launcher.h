// Test double of the program launcher: records every launch (program and argument vector),
// answers success or a chosen error, and can hold launches until the test lets them go, so a
// job can be caught while it runs.
#pragma once

#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "process_launch/program_launcher.h"

namespace brimlet_core_device::fixtures {

class RecordingLauncher final : public process_launch::ProgramLauncher {
 public:
  struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const Launch&, const Launch&) = default;
  };

  base::Status<std::string> launch_detached(const std::string& program,
                                            const std::vector<std::string>& arguments) override {
    std::optional<std::string> failure;
    {
      std::lock_guard lock(mutex_);
      launches_.push_back({program, arguments});
      failure = failure_;
    }
    if (held_) {
      held_->entered.count_down();
      held_->released.wait();
    }
    if (failure) return base::err(*failure);
    return base::Unit{};
  }

  std::vector<Launch> launches() {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

  // The next launch waits inside the launcher until release(); call before the launch.
  void hold() { held_ = std::make_unique<Held>(); }
  void wait_until_entered() { held_->entered.wait(); }
  void release() { held_->released.count_down(); }

 private:
  struct Held {
    std::latch entered{1};
    std::latch released{1};
  };

  std::mutex mutex_;
  std::vector<Launch> launches_;
  std::optional<std::string> failure_;
  std::unique_ptr<Held> held_;
};

}  // namespace brimlet_core_device::fixtures
