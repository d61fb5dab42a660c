// A burst of help requests as a page or a user asking for many sections makes it: N requests
// for different sections of the real guide sent at once and polled on this thread, which
// stands for the host's, until all are answered; every launch really starts a program
// (/bin/true through the plug-in's launcher). Argument 1 is the host's own memory in MB,
// allocated and touched first, since what a launch costs the host grows with it.
// Counters per burst: "host_ms" is the time this thread spent inside the requests' polls (the
// host's loop held), "max_poll_ms" the longest single poll, "rss_growth_MB" the resident
// memory the bursts added, read after the last one.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "async/local_executor.h"
#include "bench_support/resident_memory.h"
#include "brimlet_core_device/brimlet_device.h"
#include "brimlet_core_device/request_envelope.h"
#include "brimlet_core_device/request_kinds.h"
#include "help_document/help_document.h"
#include "process_launch/program_launcher.h"

namespace {

using namespace brimlet_core_device;
using Clock = std::chrono::steady_clock;

struct NoSink final : core_device_interface::DeviceNotificationSink {
  void send(core_device_interface::DeviceNotification) override {}
};

// The plug-in's launcher, starting a program that opens nothing.
struct TrueLauncher final : process_launch::ProgramLauncher {
  base::Status<std::string> launch_detached(const std::string&,
                                            const std::vector<std::string>& arguments) override {
    return process_launch::system_launcher()->launch_detached("/bin/true", arguments);
  }
};

void BM_HelpBurst(benchmark::State& state) {
  const int requests = 30;
  std::vector<std::vector<char>> host_memory(static_cast<size_t>(state.range(0)));
  for (auto& mb : host_memory) mb.assign(1 << 20, 1);

  std::string folder = "/tmp/help_burst_XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return state.SkipWithError("no temporary folder");
  ::setenv("TMPDIR", folder.c_str(), 1);  // the guide's folder, a new one for each case
  auto device = BrimletDevice::new_boxed(
      std::make_shared<NoSink>(),
      quorvane_plugin_diagnostics::DiagnosticsInstance{
          .host_context =
              zorv_host_context::HostContext({}, zorv_host_context::PluginFormat::Clap, {})},
      BrimletDeviceServices{std::make_shared<TrueLauncher>(), "https://example.test",
                            &help_document::HELP_DOCUMENT});

  const double rss_before = bench_support::resident_mb();
  double host_seconds = 0;
  double max_poll = 0;
  int failed = 0;
  int burst = 0;
  for (auto _ : state) {
    async::LocalExecutor executor;
    int answered = 0;
    for (int i = 0; i < requests; ++i) {
      // A new section each time: the launcher opens the same one only once a second.
      auto request = device->edit_control()->handle_request(
          requests::into_device_request<requests::OpenHelpDocument>(
              {"en", "b" + std::to_string(burst) + "s" + std::to_string(i)}));
      executor.spawn(async::map(std::move(request), [&](auto answer) {
        ++answered;
        failed += answer.ok() ? 0 : 1;
        return base::Unit{};
      }));
    }
    while (answered < requests) {
      const auto start = Clock::now();
      executor.run_until_stalled();
      const double held = std::chrono::duration<double>(Clock::now() - start).count();
      host_seconds += held;
      max_poll = std::max(max_poll, held);
      // The host's loop turns on its own clock; the jobs finish meanwhile.
      ::usleep(1000);
    }
    ++burst;
  }
  state.counters["host_ms"] = benchmark::Counter(host_seconds * 1e3 / burst);
  state.counters["max_poll_ms"] = benchmark::Counter(max_poll * 1e3);
  state.counters["rss_growth_MB"] = benchmark::Counter(bench_support::resident_mb() - rss_before);
  state.counters["failed"] = benchmark::Counter(failed);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HelpBurst)
    ->Arg(0)
    ->Arg(1500)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
