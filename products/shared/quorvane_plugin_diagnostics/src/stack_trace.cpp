#include "quorvane_plugin_diagnostics/src/stack_trace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <gnu/libc-version.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>

#include "base/thread_id.h"
#include "zorv_host_context/system_context.h"

namespace quorvane_plugin_diagnostics {

[[gnu::noinline]] json::Value current_thread_record(int skip, const OwnImage* own) {
  std::array<void*, 64> addresses{};
  const int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
  json::Array frames;
  // The service wants the outermost call first.
  for (int i = count - 1; i >= skip + 1; --i) {
    const auto address = reinterpret_cast<uintptr_t>(addresses[i]);
    json::Object frame;
    frame.set("instruction_addr", fmt::format("0x{:x}", address));
    Dl_info info{};
    if (::dladdr(addresses[i], &info) != 0) {
      if (info.dli_fname != nullptr) frame.set("package", info.dli_fname);
      frame.set("image_addr", fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(info.dli_fbase)));
    }
    frame.set("in_app", own != nullptr && own->contains(address));
    frames.emplace_back(std::move(frame));
  }
  json::Object thread;
  thread.set("id", base::current_thread_number());
  thread.set("current", true);
  thread.set("crashed", false);
  thread.set("stacktrace", json::Object{{"frames", std::move(frames)}});
  return thread;
}

json::Object system_contexts() {
  json::Object os{{"type", "os"}};
  struct utsname names {};
  if (::uname(&names) == 0) {
    os.set("name", names.sysname);
    os.set("kernel_version", names.release);
  }
  json::Object runtime{{"type", "runtime"}, {"name", "glibc"}, {"version", gnu_get_libc_version()}};
  json::Object device{{"type", "device"}, {"arch", zorv_host_context::SystemContext::kBuildArch}};
  struct sysinfo memory {};
  if (::sysinfo(&memory) == 0)
    device.set("memory_size", static_cast<uint64_t>(memory.totalram) * memory.mem_unit);
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (processors > 0) device.set("processor_count", static_cast<uint64_t>(processors));
  return json::Object{
      {"os", std::move(os)}, {"runtime", std::move(runtime)}, {"device", std::move(device)}};
}

}  // namespace quorvane_plugin_diagnostics
