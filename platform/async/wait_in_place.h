// Waits for one future on the calling thread: polls it, parks the thread until its waker
// fires (from any thread), polls again. Unlike an executor's block_on it runs nothing but this
// future, so it may be entered anywhere, also inside an executor's task or another wait on the
// same thread; it suits futures that other threads (or nothing) complete.
#pragma once

#include <optional>
#include <utility>

#include "async/future.h"

namespace async {

namespace detail {
// Polls through `poll` until it reports completion, parking in between.
void park_until_ready(void* future, bool (*poll)(void*, Context&));
}  // namespace detail

template <class T>
T wait_in_place(Future<T> future) {
  std::optional<T> output;
  auto poll = [&](Context& cx) {
    Poll<T> p = future.poll(cx);
    if (p.is_pending()) return false;
    output.emplace(std::move(p).value());
    return true;
  };
  detail::park_until_ready(&poll, [](void* f, Context& cx) {
    return (*static_cast<decltype(poll)*>(f))(cx);
  });
  return std::move(*output);
}

}  // namespace async
