// The project's one shape of asynchronous work: a move-only future that an executor polls
// on one thread at a time, and that asks to be polled again through the context's waker.
// Nothing runs until the first poll; dropping a future cancels whatever it still owns.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "async/poll.h"
#include "async/waker.h"
#include "base/fatal.h"

namespace async {

// Anything with `Poll<T> poll(Context&)`: a hand-written state machine, a channel receiver.
template <class F, class T>
concept PollObject = requires(F& f, Context& cx) {
  { f.poll(cx) } -> std::same_as<Poll<T>>;
};

// A callable `Poll<T>(Context&)`, polled until it answers ready.
template <class F, class T>
concept PollFunction = !PollObject<F, T> && requires(F& f, Context& cx) {
  { f(cx) } -> std::same_as<Poll<T>>;
};

template <class T>
class [[nodiscard]] Future {
 public:
  using Output = T;

  // An empty future; polling it is a programming error.
  Future() = default;

  template <class F>
    requires(!std::same_as<std::decay_t<F>, Future> &&
             (PollObject<std::decay_t<F>, T> || PollFunction<std::decay_t<F>, T>))
  Future(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  Future(Future&& other) noexcept
      : impl_(std::move(other.impl_)), finished_(std::exchange(other.finished_, false)) {}
  Future& operator=(Future&& other) noexcept {
    impl_ = std::move(other.impl_);
    finished_ = std::exchange(other.finished_, false);
    return *this;
  }

  bool valid() const { return impl_ != nullptr; }
  // True once a poll answered ready; the inner future is released at that point.
  bool is_finished() const { return finished_; }

  Poll<T> poll(Context& cx) {
    BASE_ASSERT(!finished_, "future polled after it completed");
    BASE_ASSERT(impl_ != nullptr, "empty future polled");
    Poll<T> result = impl_->poll(cx);
    if (result.is_ready()) {
      // Release what the finished future held now rather than when its owner gets to it.
      impl_.reset();
      finished_ = true;
    }
    return result;
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Poll<T> poll(Context& cx) = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    Poll<T> poll(Context& cx) override {
      if constexpr (PollObject<F, T>) {
        return f.poll(cx);
      } else {
        return f(cx);
      }
    }
    F f;
  };

  std::unique_ptr<Base> impl_;
  bool finished_ = false;
};

// A future that is ready with `value` at its first poll.
template <class T>
Future<std::decay_t<T>> ready(T&& value) {
  using V = std::decay_t<T>;
  return Future<V>([v = std::optional<V>(std::forward<T>(value))](Context&) mutable -> Poll<V> {
    return std::move(*v);
  });
}

// A future that never completes (it never wakes anyone either).
template <class T>
Future<T> pending() {
  return Future<T>([](Context&) -> Poll<T> { return kPending; });
}

// Applies `f` to the output once `future` is ready.
template <class T, class F>
auto map(Future<T> future, F f) -> Future<std::invoke_result_t<F, T&&>> {
  using U = std::invoke_result_t<F, T&&>;
  return Future<U>([inner = std::move(future), f = std::move(f)](Context& cx) mutable -> Poll<U> {
    Poll<T> p = inner.poll(cx);
    if (p.is_pending()) return kPending;
    return f(std::move(p).value());
  });
}

// Runs the future that `f` makes from the first output, and completes with its output.
template <class T, class F>
auto then(Future<T> future, F f) -> Future<typename std::invoke_result_t<F, T&&>::Output> {
  using Next = std::invoke_result_t<F, T&&>;
  using U = typename Next::Output;
  struct Chain {
    Future<T> first;
    std::optional<F> make_next;
    Next second;
    Poll<U> poll(Context& cx) {
      if (!second.valid()) {
        Poll<T> p = first.poll(cx);
        if (p.is_pending()) return kPending;
        second = (*make_next)(std::move(p).value());
        make_next.reset();
      }
      return second.poll(cx);
    }
  };
  return Future<U>(Chain{std::move(future), std::optional<F>(std::move(f)), Next()});
}

}  // namespace async
