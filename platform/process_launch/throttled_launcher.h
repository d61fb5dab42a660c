// Launching under a burst of requests (a page or a user clicking "open" sixty times): a launch
// identical to one made less than a second ago (same program, same arguments: the same address,
// file or section) is answered ok without a new process, and at most four launches are under
// way at once, the others waiting their turn. Any thread but the audio thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "process_launch/program_launcher.h"

namespace process_launch {

inline constexpr std::chrono::milliseconds kRepeatWindow{1000};
inline constexpr size_t kMaxLaunchesAtOnce = 4;

class ThrottledLauncher final : public ProgramLauncher {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` empty: the steady clock.
  explicit ThrottledLauncher(std::shared_ptr<ProgramLauncher> inner, Clock clock = {});

  base::Status<std::string> launch_detached(const std::string& program,
                                            const std::vector<std::string>& arguments) override;

 private:
  std::shared_ptr<ProgramLauncher> inner_;
  Clock clock_;
  std::mutex mutex_;  // guards the two fields below
  std::condition_variable slot_free_;
  size_t running_ = 0;
  // When each launch was last started, by its program and arguments; only recent ones are kept.
  std::map<std::vector<std::string>, std::chrono::steady_clock::time_point> recent_;
};

}  // namespace process_launch
