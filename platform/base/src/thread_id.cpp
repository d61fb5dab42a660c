#include "base/thread_id.h"

#include <atomic>

namespace base {
namespace {
std::atomic<uint64_t> g_next{1};
}

uint64_t current_thread_number() {
  thread_local const uint64_t number = g_next.fetch_add(1, std::memory_order_relaxed);
  return number;
}

std::string current_thread_id_text() { return thread_id_text(current_thread_number()); }

std::string thread_id_text(uint64_t number) { return "ThreadId(" + std::to_string(number) + ")"; }

}  // namespace base
