#include "base/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace base {
namespace {

// The query and its context change together, so both live in one immutable record; old
// records are kept (a handful per process at most) so a reader never sees a freed one.
struct Registration {
  MainThreadQuery query;
  const void* context;
};

std::atomic<const Registration*> g_registration{nullptr};

}  // namespace

void set_main_thread_query(MainThreadQuery query, const void* context) {
  const Registration* next = query ? new Registration{query, context} : nullptr;
  g_registration.store(next, std::memory_order_release);
}

bool is_initial_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

bool is_main_thread() {
  const Registration* r = g_registration.load(std::memory_order_acquire);
  if (r != nullptr) return r->query(r->context);
  return is_initial_thread();
}

}  // namespace base
