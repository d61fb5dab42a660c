#include <iostream>
#include <string>
#include <vector>

#include "clap_test_host/cli.h"
#include "clap_test_host_editor/editor_session.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "editor") {
    std::string error;
    auto options = clap_test_host_editor::parse_editor_args({args.begin() + 1, args.end()}, error);
    if (!options) {
      std::cerr << error << "\nusage:\n" << clap_test_host_editor::kEditorUsage;
      return 2;
    }
    return clap_test_host_editor::run_editor(*options, std::cout, std::cerr);
  }
  return clap_test_host::run_cli(args, std::cout, std::cerr);
}
