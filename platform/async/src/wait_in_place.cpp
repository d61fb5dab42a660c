#include "async/wait_in_place.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace async::detail {

namespace {

class Parker final : public WakeTarget {
 public:
  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    woken_cv_.notify_one();
  }
  void park() {
    std::unique_lock lock(mutex_);
    woken_cv_.wait(lock, [&] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_cv_;
  bool woken_ = false;
};

}  // namespace

void park_until_ready(void* future, bool (*poll)(void*, Context&)) {
  // Shared: a waker the future keeps may fire after this wait has returned.
  auto parker = std::make_shared<Parker>();
  Waker waker(parker);
  for (;;) {
    Context cx(waker);
    if (poll(future, cx)) return;
    parker->park();
  }
}

}  // namespace async::detail
