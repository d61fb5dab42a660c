#include "base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace {
std::atomic<FatalHook> g_hook{nullptr};
}

void set_fatal_hook(FatalHook hook) { g_hook.store(hook); }

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  if (FatalHook hook = g_hook.load()) hook(message);
  std::abort();
}

}  // namespace base
