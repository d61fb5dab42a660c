// A component handler that only remembers each restartComponent call, for tests that play
// the VST3 host. Any thread.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "vst3_wrapper_kit/component_handler.h"

namespace vst3_wrapper_kit {

class RecordingComponentHandler final : public IComponentHandler {
 public:
  tresult restartComponent(int32_t flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    restarts_.push_back(flags);
    return kResultOk;
  }
  // The flags of every call since the last take, in order.
  std::vector<int32_t> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(restarts_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> restarts_;
};

}  // namespace vst3_wrapper_kit
