#include <iostream>
#include <string>
#include <vector>

#include "clap_test_host/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return clap_test_host::run_cli(args, std::cout, std::cerr);
}
