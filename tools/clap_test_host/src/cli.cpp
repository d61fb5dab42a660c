#include "clap_test_host/cli.h"

#include <string_view>

#include "clap_test_host/bundle.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"

namespace clap_test_host {
namespace {

constexpr const char* kUsage =
    "usage: clap-test-host list <bundle.clap>\n"
    "       clap-test-host run [--restart-on-latency] <bundle.clap> [plugin-id]\n"
    "       clap-test-host editor <bundle.clap> ... (its own usage: clap-test-host editor)\n";
constexpr std::string_view kRestartOnLatency = "--restart-on-latency";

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

}  // namespace

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() == 2 && args[0] == "list") return list(args[1], out, err);
  if (!args.empty() && args[0] == "run") {
    const bool restart = args.size() > 1 && args[1] == kRestartOnLatency;
    const auto rest = args.subspan(restart ? 2 : 1);
    if (rest.size() == 1 || rest.size() == 2) {
      return run(rest[0], rest.size() == 2 ? rest[1] : std::string(), restart, out, err);
    }
  }
  err << kUsage;
  return 2;
}

}  // namespace clap_test_host
