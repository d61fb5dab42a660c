// The command line of clap-test-host: "list <bundle.clap>" prints the descriptors;
// "run <bundle.clap> [plugin-id]" takes one plug-in through a host session and prints it.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace clap_test_host {

// Exit status: 0 on success, 1 when the bundle failed, 2 for a usage error.
int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace clap_test_host
