// The answer of one poll: ready with the future's output, or pending (the future keeps the
// waker and calls it later). Plain value type; any thread.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "base/fatal.h"

namespace async {

struct PollPending {};
// What a poll function returns while it waits.
inline constexpr PollPending kPending{};

template <class T>
class [[nodiscard]] Poll {
 public:
  using value_type = T;

  Poll(PollPending) {}
  Poll(T value) : value_(std::move(value)) {}

  bool is_ready() const { return value_.has_value(); }
  bool is_pending() const { return !value_.has_value(); }

  T& value() & {
    BASE_ASSERT(value_.has_value(), "Poll::value on a pending poll");
    return *value_;
  }
  T&& value() && {
    BASE_ASSERT(value_.has_value(), "Poll::value on a pending poll");
    return std::move(*value_);
  }

  // Maps a ready value, keeping pending as it is.
  template <class F>
  auto map(F&& f) && -> Poll<std::invoke_result_t<F, T&&>> {
    if (!value_) return kPending;
    return std::forward<F>(f)(std::move(*value_));
  }

 private:
  std::optional<T> value_;
};

}  // namespace async
