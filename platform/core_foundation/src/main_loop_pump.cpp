#include "core_foundation/main_loop_pump.h"

#include <glib.h>

#include <algorithm>

#include "core_foundation/run_loop.h"
#include "core_foundation/src/common_context.h"
#include "core_foundation/src/context_iteration.h"

namespace core_foundation {
namespace {

// Bounds one turn, so that an always-ready source cannot hold the host's thread.
constexpr int kMaxPassesPerTurn = 8;

uint32_t watched_events(gushort events) {
  uint32_t out = kFdError;
  if ((events & (G_IO_IN | G_IO_PRI)) != 0) out |= kFdRead;
  if ((events & G_IO_OUT) != 0) out |= kFdWrite;
  return out;
}

}  // namespace

struct MainLoopPump::Context {
  GMainContext* context;
  std::vector<GPollFD> fds;
};

MainLoopPump::MainLoopPump()
    : context_(new Context{g_main_context_ref(detail::common_context_of(CFRunLoopGetCurrent())), {}}) {}

MainLoopPump::~MainLoopPump() {
  g_main_context_unref(context_->context);
  delete context_;
}

void MainLoopPump::turn() {
  GMainContext* context = context_->context;
  if (!g_main_context_acquire(context)) return;
  // A pass that dispatches nothing leaves the wait the context asks for; a turn that ends on
  // its bound still has work, so it asks to be turned again at once.
  int wait_ms = 0;
  for (int pass = 0; pass < kMaxPassesPerTurn; ++pass) {
    if (!detail::iterate_context(context, 0, context_->fds, &wait_ms)) break;
    wait_ms = 0;
  }
  g_main_context_release(context);
  next_wait_ms_ = wait_ms;
  watched_.clear();
  for (const GPollFD& p : context_->fds) watched_.push_back({p.fd, watched_events(p.events)});
  std::sort(watched_.begin(), watched_.end(),
            [](const WatchedFd& a, const WatchedFd& b) { return a.fd < b.fd; });
  // A context may list one descriptor for several sources.
  size_t kept = 0;
  for (size_t i = 0; i < watched_.size(); ++i) {
    if (kept > 0 && watched_[kept - 1].fd == watched_[i].fd) {
      watched_[kept - 1].events |= watched_[i].events;
    } else {
      watched_[kept++] = watched_[i];
    }
  }
  watched_.resize(kept);
}

}  // namespace core_foundation
