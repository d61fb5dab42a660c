#include "clap_test_host/cli.h"

#include "clap_test_host/bundle.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"

namespace clap_test_host {
namespace {

constexpr const char* kUsage =
    "usage: clap-test-host list <bundle.clap>\n"
    "       clap-test-host run <bundle.clap> [plugin-id]\n"
    "       clap-test-host editor <bundle.clap> ... (its own usage: clap-test-host editor)\n";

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
// query, destroy.
int run(const std::string& path, const std::string& wanted_id, std::ostream& out,
        std::ostream& err) {
  TestHost host;
  return with_plugin(path, wanted_id, host.get(), err,
                     [&](const clap_plugin_t* plugin, const std::string& id) {
                       PluginDriver driver(plugin);
                       out << id << "\n" << describe_session(driver);
                       return 0;
                     });
}

}  // namespace

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() == 2 && args[0] == "list") return list(args[1], out, err);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "run") {
    return run(args[1], args.size() == 3 ? args[2] : std::string(), out, err);
  }
  err << kUsage;
  return 2;
}

}  // namespace clap_test_host
