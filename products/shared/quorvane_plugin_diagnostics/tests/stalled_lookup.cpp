#include "stalled_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <mutex>

namespace quorvane_plugin_diagnostics::testing {
namespace {

struct Gate {
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  int entered = 0;
  int waiting = 0;
  bool released = false;
};

Gate& gate() {
  static Gate instance;
  return instance;
}

using LookupFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

bool StalledLookup::wait_until_entered(std::chrono::seconds limit) {
  std::unique_lock lock(gate().mutex);
  return gate().changed.wait_for(lock, limit, [] { return gate().entered > 0; });
}

int StalledLookup::waiting() {
  std::lock_guard lock(gate().mutex);
  return gate().waiting;
}

void StalledLookup::release() {
  {
    std::lock_guard lock(gate().mutex);
    gate().released = true;
  }
  gate().changed.notify_all();
}

}  // namespace quorvane_plugin_diagnostics::testing

// Takes the place of the C library's lookup for the whole test process (visible, so that the
// shared libraries' calls bind to it).
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const addrinfo* hints,
                                                                  addrinfo** result) {
  using namespace quorvane_plugin_diagnostics::testing;
  if (node != nullptr && std::string_view(node) == StalledLookup::kHost) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    ++g.entered;
    ++g.waiting;
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return g.released; });
    --g.waiting;
    return EAI_NONAME;
  }
  static const auto system_lookup =
      reinterpret_cast<LookupFunction>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return system_lookup(node, service, hints, result);
}
