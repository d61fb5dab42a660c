// Errors as values: every fallible call across a module boundary returns a Result.
// Header-only; usable on any thread. A Result never allocates beyond what T and E do.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// Wraps an error value so that a Result can be built from it unambiguously.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  bool has_value() const { return ok(); }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

  // Maps the value, keeping the error.
  template <class F>
  auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>, E> {
    if (ok()) return f(std::get<0>(v_));
    return Err<E>{std::get<1>(v_)};
  }
  // Maps the error, keeping the value.
  template <class F>
  auto map_error(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
    if (ok()) return std::get<0>(std::move(v_));
    return Err<std::invoke_result_t<F, E&&>>{f(std::get<1>(std::move(v_)))};
  }

  friend bool operator==(const Result& a, const Result& b) { return a.v_ == b.v_; }

 private:
  std::variant<T, E> v_;
};

// A Result that carries no value on success.
template <class E>
using Status = Result<Unit, E>;

template <class E>
Status<E> ok_status() {
  return Unit{};
}

}  // namespace base

// Returns the error of a Result expression from the enclosing function.
#define BASE_TRY(expr)                                   \
  do {                                                   \
    auto base_try_result_ = (expr);                      \
    if (!base_try_result_.ok())                          \
      return ::base::err(std::move(base_try_result_).error()); \
  } while (0)
