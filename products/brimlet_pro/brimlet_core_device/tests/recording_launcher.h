// Test double of the program launcher: records every launch (program and argument vector),
// answers success or a chosen error, and can hold a launch until the test lets it go, so a
// job can be caught while it runs.
#pragma once

#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
    std::shared_ptr<Held> held;
    {
      std::lock_guard lock(mutex_);
      launches_.push_back({program, arguments});
      failure = failure_;
      held = std::exchange(next_held_, nullptr);
    }
    if (held) {
      held->entered.count_down();
      held->released.wait();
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

  // The next launch (only that one) waits inside the launcher until release(); call before
  // the launch.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = std::make_shared<Held>();
    next_held_ = held_;
  }
  void wait_until_entered() { held_->entered.wait(); }
  void release() { held_->released.count_down(); }

 private:
  struct Held {
    std::latch entered{1};
    std::latch released{1};
  };

  std::mutex mutex_;  // guards the fields below but held_
  std::vector<Launch> launches_;
  std::optional<std::string> failure_;
  std::shared_ptr<Held> next_held_;
  std::shared_ptr<Held> held_;  // the test thread's
};

}  // namespace brimlet_core_device::fixtures
