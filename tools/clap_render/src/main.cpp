/*
 * Hands the command-line arguments, without the program name, to run_render_cli.
 */
#include <iostream>
#include <string>
#include <vector>

#include "clap_render/cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return clap_render::run_render_cli(args, std::cout, std::cerr);
}
