#include "lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

namespace brimlet_plugin::testing {
namespace {

thread_local uint64_t t_locks = 0;

// The C library's own function, found once. No function-local static: its guard could
// itself end up in a lock call.
template <class Fn>
Fn real(std::atomic<Fn>& slot, const char* name) {
  Fn fn = slot.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
    slot.store(fn, std::memory_order_release);
  }
  return fn;
}

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const struct timespec*);
using RwFn = int (*)(pthread_rwlock_t*);

std::atomic<MutexFn> g_mutex_lock{nullptr};
std::atomic<MutexFn> g_mutex_trylock{nullptr};
std::atomic<MutexTimedFn> g_mutex_timedlock{nullptr};
std::atomic<RwFn> g_rw_rdlock{nullptr};
std::atomic<RwFn> g_rw_wrlock{nullptr};
std::atomic<RwFn> g_rw_tryrdlock{nullptr};
std::atomic<RwFn> g_rw_trywrlock{nullptr};

}  // namespace

uint64_t thread_lock_count() { return t_locks; }

}  // namespace brimlet_plugin::testing

using namespace brimlet_plugin::testing;

// Default visibility: the project builds with hidden symbols, and a hidden definition would
// leave the bundle bound to the C library's own functions.
#define COUNTED extern "C" __attribute__((visibility("default")))

COUNTED int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
  ++t_locks;
  return real(g_mutex_lock, "pthread_mutex_lock")(m);
}
COUNTED int pthread_mutex_trylock(pthread_mutex_t* m) noexcept {
  ++t_locks;
  return real(g_mutex_trylock, "pthread_mutex_trylock")(m);
}
COUNTED int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) noexcept {
  ++t_locks;
  return real(g_mutex_timedlock, "pthread_mutex_timedlock")(m, t);
}
COUNTED int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept {
  ++t_locks;
  return real(g_rw_rdlock, "pthread_rwlock_rdlock")(l);
}
COUNTED int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept {
  ++t_locks;
  return real(g_rw_wrlock, "pthread_rwlock_wrlock")(l);
}
COUNTED int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) noexcept {
  ++t_locks;
  return real(g_rw_tryrdlock, "pthread_rwlock_tryrdlock")(l);
}
COUNTED int pthread_rwlock_trywrlock(pthread_rwlock_t* l) noexcept {
  ++t_locks;
  return real(g_rw_trywrlock, "pthread_rwlock_trywrlock")(l);
}
