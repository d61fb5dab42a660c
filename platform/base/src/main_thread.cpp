#include "base/main_thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace base {
namespace {

// The query and its context change together, so both live in one record. A reader counts
// itself into the record before it calls the query, so that a new registration can wait
// until the old query is no longer running (its context may be freed right after).
// Records are never freed, only reused once drained: a late reader may still count itself
// into a retired record, notice that it is not the current one and leave again.
struct Registration {
  std::atomic<MainThreadQuery> query{nullptr};
  std::atomic<const void*> context{nullptr};
  std::atomic<int> readers{0};
};

// Registrations are made one at a time and each drains the record it retires, so two records
// serve: the current one and the one the next registration fills. They are static, so an
// unloaded bundle leaves none of them behind on the heap.
constinit Registration g_records[2];
constinit std::atomic<Registration*> g_registration{nullptr};
constinit std::mutex g_writer_mutex;  // one registration at a time

}  // namespace

void set_main_thread_query(MainThreadQuery query, const void* context) {
  std::lock_guard lock(g_writer_mutex);
  Registration* next = nullptr;
  if (query != nullptr) {
    next = g_registration.load() == &g_records[0] ? &g_records[1] : &g_records[0];
    next->query.store(query);
    next->context.store(context);
  }
  Registration* old = g_registration.exchange(next);
  if (old == nullptr) return;
  while (old->readers.load() != 0) sched_yield();
}

bool is_initial_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

bool is_main_thread() {
  for (;;) {
    Registration* r = g_registration.load();
    if (r == nullptr) return is_initial_thread();
    r->readers.fetch_add(1);
    if (g_registration.load() != r) {
      r->readers.fetch_sub(1);
      continue;
    }
    const bool answer = r->query.load()(r->context.load());
    r->readers.fetch_sub(1);
    return answer;
  }
}

}  // namespace base
