// The command line of clap-render:
//   clap-render --generate OUT.wav [--seconds S] [--sample-rate HZ] [--channels N] [--peak-db DB]
//   clap-render BUNDLE.clap IN.wav OUT.wav [--param NAME=VALUE]... [--preset ID]
//               [--oversampling MODE] [--strict-ceiling MODE] [--phase-mode MODE]
//               [--block-size N] [--plugin-id ID]
// Rendering prints the plug-in, its latency and the levels of input and output.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace clap_render {

// Exit status: 0 on success, 1 when reading, rendering or writing failed, 2 for a usage error.
int run_render_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace clap_render
