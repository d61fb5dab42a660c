// A value in static storage that is never destroyed: for process-wide state that threads of
// ours may still use while the process exits, after the statics' destructors have run. It
// allocates nothing itself, so a library that is unloaded leaves nothing of it behind as long
// as the value holds no resource by then. Any thread, as the value allows.
#pragma once

#include <new>
#include <utility>

namespace base {

template <class T>
class NoDestroy {
 public:
  template <class... Args>
  explicit NoDestroy(Args&&... args) {
    new (&value_) T(std::forward<Args>(args)...);
  }
  // Leaves the value as it is.
  ~NoDestroy() {}
  NoDestroy(const NoDestroy&) = delete;
  NoDestroy& operator=(const NoDestroy&) = delete;

  T& get() { return value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace base
