// A mutex that remembers when a holder failed while holding it, so that later holders can
// see that the guarded data may be half-changed. Any thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace base {

template <class T>
class PoisonMutex;

// Holds the lock; when destroyed during stack unwinding the mutex becomes poisoned.
template <class T>
class PoisonGuard {
 public:
  PoisonGuard(PoisonGuard&& o) noexcept
      : m_(o.m_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
  ~PoisonGuard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_->poisoned_.store(true);
  }
  T& operator*() { return m_->value_; }
  T* operator->() { return &m_->value_; }
  // Marks the data as damaged explicitly (a failure that did not unwind).
  void poison() { m_->poisoned_.store(true); }

 private:
  friend class PoisonMutex<T>;
  explicit PoisonGuard(PoisonMutex<T>* m)
      : m_(m), lock_(m->mutex_), exceptions_(std::uncaught_exceptions()) {}
  PoisonMutex<T>* m_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

template <class T>
class PoisonMutex {
 public:
  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  // Always gives the guard; `is_poisoned` tells whether a previous holder failed.
  PoisonGuard<T> lock() { return PoisonGuard<T>(this); }
  bool is_poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  friend class PoisonGuard<T>;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace base
