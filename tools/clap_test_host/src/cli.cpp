#include "clap_test_host/cli.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "clap_test_host/bundle.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/qtractor_host.h"
#include "clap_test_host/test_host.h"

namespace clap_test_host {
namespace {

constexpr const char* kUsage =
    "usage: clap-test-host list <bundle.clap>\n"
    "       clap-test-host run [--restart-on-latency|--as-qtractor] <bundle.clap> [plugin-id]\n"
    "       clap-test-host editor <bundle.clap> ... (its own usage: clap-test-host editor)\n";
constexpr std::string_view kRestartOnLatency = "--restart-on-latency";
constexpr std::string_view kAsQtractor = "--as-qtractor";

int list(const std::string& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<Bundle> bundle = open_initialised(path, err);
  if (bundle == nullptr) return 1;
  auto descriptors = bundle->descriptors();
  bundle->deinit();
  if (!descriptors) {
    err << descriptors.error() << "\n";
    return 1;
  }
  for (const DescriptorInfo& d : *descriptors) out << format_descriptor(d);
  return 0;
}

// Creates the plug-in (the first listed when no id is given) and takes it through a host's
// session: init, ports and parameters, activation and a few blocks, state round trip, GUI
// query, destroy. `restart_on_latency`: the host restarts the plug-in when told during the
// activation that its latency changed, and reloads the state.
int run(const std::string& path, const std::string& wanted_id, bool restart_on_latency,
        std::ostream& out, std::ostream& err) {
  TestHost host;
  return with_plugin(path, wanted_id, host.get(), err,
                     [&](const clap_plugin_t* plugin, const std::string& id) {
                       PluginDriver driver(plugin);
                       out << id << "\n"
                           << describe_session(driver, restart_on_latency ? &host : nullptr);
                       return 0;
                     });
}

// Opens a session holding the plug-in as Qtractor 0.9.31 does, runs a few blocks, loads the
// state saved meanwhile as a preset and runs a few more, and says what the host did.
int run_as_qtractor(const std::string& path, const std::string& wanted_id, std::ostream& out,
                    std::ostream& err) {
  QtractorHost qtractor;
  return with_plugin(path, wanted_id, qtractor.get(), err,
                     [&](const clap_plugin_t* plugin, const std::string& id) {
                       const auto calls = [&] {
                         std::string text;
                         for (const std::string& call : qtractor.host().take_calls()) {
                           if (!call.starts_with("qtractor.") && call != "latency.changed" &&
                               call != "request_restart")
                             continue;
                           text += (text.empty() ? " " : ", ") + call;
                         }
                         return text.empty() ? std::string(" none") : text;
                       };
                       AudioPorts in({2}, QtractorHost::kBufferSize, true, false);
                       AudioPorts outp({2}, QtractorHost::kBufferSize, true, false);
                       for (uint32_t i = 0; i < QtractorHost::kBufferSize; ++i) {
                         in.channel32(0, 0)[i] = in.channel32(0, 1)[i] = 0.5f;
                       }
                       const auto run_blocks = [&] {
                         int processed = 0;
                         for (int block = 0; block < 4; ++block) {
                           processed += qtractor.process(QtractorHost::kBufferSize, in, outp);
                         }
                         return fmt::format("{} of 4 blocks by the plug-in", processed);
                       };
                       out << id << "\n";
                       const bool opened = qtractor.open(plugin, std::nullopt);
                       out << "open as qtractor: " << (opened ? "active" : "failed") << ";"
                           << calls() << "\n";
                       out << "process: " << run_blocks() << "\n";
                       PluginDriver driver(plugin);
                       MemoryOStream preset;
                       if (opened && driver.save(preset)) {
                         qtractor.load_preset(preset.bytes);
                         out << "preset load:" << calls() << "\n";
                         out << "process: " << run_blocks() << "\n";
                       }
                       out << "in the audio path: " << (qtractor.in_audio_path() ? "yes" : "no")
                           << "\n";
                       qtractor.close();
                       out << "destroy: ok\n";
                       return 0;
                     });
}

}  // namespace

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() == 2 && args[0] == "list") return list(args[1], out, err);
  if (!args.empty() && args[0] == "run") {
    const bool restart = args.size() > 1 && args[1] == kRestartOnLatency;
    const bool qtractor = args.size() > 1 && args[1] == kAsQtractor;
    const auto rest = args.subspan(restart || qtractor ? 2 : 1);
    if (rest.size() == 1 || rest.size() == 2) {
      const std::string id = rest.size() == 2 ? rest[1] : std::string();
      if (qtractor) return run_as_qtractor(rest[0], id, out, err);
      return run(rest[0], id, restart, out, err);
    }
  }
  err << kUsage;
  return 2;
}

}  // namespace clap_test_host
