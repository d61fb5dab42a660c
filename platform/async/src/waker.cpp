/*
 * Makes a Waker out of a plain callback by storing it in a WakeTarget, which runs it directly on
 * each wake.
 */
#include "async/waker.h"

namespace async {
namespace {

class CallbackTarget final : public WakeTarget {
 public:
  explicit CallbackTarget(std::function<void()> callback) : callback_(std::move(callback)) {}
  void wake() override { callback_(); }

 private:
  std::function<void()> callback_;
};

}  // namespace

Waker Waker::from_callback(std::function<void()> callback) {
  return Waker(std::make_shared<CallbackTarget>(std::move(callback)));
}

}  // namespace async
