#include "run_loop/run_loop_sender.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace run_loop {

bool RunLoopSender::post(Callback callback) const {
  auto shutdown = shutdown_.lock();
  if (shutdown == nullptr || shutdown->load()) return false;
  auto state = state_.lock();
  if (state == nullptr) return false;
  const bool queued = enqueue(state, std::move(callback));
  // Queued just before a shutdown: the teardown releases it unrun, so it did not make it.
  return queued && !shutdown->load();
}

std::string RunLoopSender::debug_text() const {
  return "RunLoopSender { thread_id: " + std::to_string(thread_id_) + " }";
}

uint64_t kernel_thread_id() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

}  // namespace run_loop
