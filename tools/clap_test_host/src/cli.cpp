#include "clap_test_host/cli.h"

#include "clap_test_host/bundle.h"

namespace clap_test_host {
namespace {

constexpr const char* kUsage = "usage: clap-test-host list <bundle.clap>\n";

int list(const std::string& path, std::ostream& out, std::ostream& err) {
  auto bundle = Bundle::open(path);
  if (!bundle) {
    err << bundle.error() << "\n";
    return 1;
  }
  if (!(*bundle)->init()) {
    err << "clap_entry.init failed for " << path << "\n";
    return 1;
  }
  auto descriptors = (*bundle)->descriptors();
  (*bundle)->deinit();
  if (!descriptors) {
    err << descriptors.error() << "\n";
    return 1;
  }
  for (const DescriptorInfo& d : *descriptors) out << format_descriptor(d);
  return 0;
}

}  // namespace

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() == 2 && args[0] == "list") return list(args[1], out, err);
  err << kUsage;
  return 2;
}

}  // namespace clap_test_host
