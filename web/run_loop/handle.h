// The handle of a scheduled one-shot callback: cancelling it, or dropping the handle,
// removes the callback from the run loop unrun; detaching lets it run. Run-loop thread.
#pragma once

#include "run_loop/callback.h"

namespace run_loop {

class Handle {
 public:
  // A handle that cancels nothing.
  Handle() = default;
  explicit Handle(Callback canceller) : canceller_(std::move(canceller)) {}
  Handle(Handle&&) noexcept = default;
  // Releases (and so cancels) the callback this handle stood for.
  Handle& operator=(Handle&& other) noexcept;
  ~Handle() { cancel(); }

  // Removes the callback if it has not run yet; later calls do nothing.
  void cancel();
  // Gives up the handle's hold: the callback stays scheduled.
  void detach() { canceller_ = nullptr; }
  bool has_canceller() const { return static_cast<bool>(canceller_); }

 private:
  Callback canceller_;
};

}  // namespace run_loop
