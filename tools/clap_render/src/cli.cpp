/*
 * Turns the command line into a generated test file or a plug-in render, and the outcome into text
 * and an exit status. Both commands walk their arguments with the same cursor, fill an options
 * struct and call on the rest of the tool, stopping at the first error. Bad arguments print the
 * message with the usage text and give 2; failures in reading, rendering or writing print the
 * message alone and give 1. Results go to out, errors to err.
 */
#include "clap_render/cli.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "clap_render/measurement.h"
#include "clap_render/render.h"
#include "clap_render/signal_generator.h"

namespace clap_render {

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  clap-render --generate OUT.wav [--seconds S] [--sample-rate HZ] [--channels N]"
    " [--peak-db DB]\n"
    "  clap-render BUNDLE.clap IN.wav OUT.wav [--param NAME=VALUE]... [--preset ID]\n"
    "              [--oversampling off|balanced|quality|custom|ultra|maximum]\n"
    "              [--strict-ceiling off|hard_clip|limiter]"
    " [--phase-mode linear_phase|minimum_phase]\n"
    "              [--block-size N] [--plugin-id ID]\n";

struct UsageError {
  std::string message;
};

// The whole text must be a number of type T: 48000 parses, while 48k, an empty text and, for an
// unsigned T, -1 give none. from_chars ignores the locale and reads nan and inf as doubles, so
// callers have to check the range.
template <class T>
std::optional<T> parse_number(const std::string& text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Walks "--name value" pairs; positional arguments are collected in order.
class Arguments {
 public:
  explicit Arguments(std::span<const std::string> args) : args_(args) {}
  bool done() const { return index_ >= args_.size(); }
  // Must not be called once done() holds. The reference points into the caller's arguments and
  // stays valid as the cursor moves on.
  const std::string& next() { return args_[index_++]; }
  // Takes the next argument whatever it looks like, which lets --peak-db -6 pass a negative
  // number.
  base::Result<std::string, UsageError> value_of(const std::string& option) {
    if (done()) return base::err(UsageError{fmt::format("{} needs a value", option)});
    return next();
  }

 private:
  std::span<const std::string> args_;
  size_t index_ = 0;
};

template <class T>
base::Result<T, UsageError> number_option(Arguments& a, const std::string& option) {
  auto text = a.value_of(option);
  if (!text.ok()) return base::err(std::move(text).error());
  const auto value = parse_number<T>(text.value());
  if (!value) return base::err(UsageError{fmt::format("{} takes a number, not {}", option, *text)});
  return *value;
}

int generate(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Arguments a(args);
  std::optional<std::string> path;
  TestSignalShape shape;
  auto fail = [&](const std::string& message) {
    err << message << "\n" << kUsage;
    return 2;
  };
  while (!a.done()) {
    const std::string& arg = a.next();
    if (arg == "--seconds") {
      auto v = number_option<double>(a, arg);
      // Written as a negated comparison so that a NaN, which is not greater than anything, is
      // refused too.
      if (!v.ok() || !(*v > 0.0) || *v > 3600.0) return fail("--seconds takes 0 to 3600");
      shape.seconds = *v;
    } else if (arg == "--sample-rate") {
      auto v = number_option<uint32_t>(a, arg);
      if (!v.ok() || *v < 8000 || *v > 384000) return fail("--sample-rate takes 8000 to 384000");
      shape.sample_rate = *v;
    } else if (arg == "--channels") {
      auto v = number_option<uint32_t>(a, arg);
      if (!v.ok() || *v < 1 || *v > 2) return fail("--channels takes 1 or 2");
      shape.channels = *v;
    } else if (arg == "--peak-db") {
      auto v = number_option<double>(a, arg);
      if (!v.ok() || !(*v >= -60.0 && *v <= 12.0)) return fail("--peak-db takes -60 to 12");
      // Decibels to linear amplitude: -6 gives 10^(-0.3), about 0.501, and 0 gives 1.0.
      shape.peak = static_cast<float>(std::pow(10.0, *v / 20.0));
    } else if (!arg.starts_with("--") && !path) {
      // The first plain argument is the output file; a second one falls through to the error.
      path = arg;
    } else {
      return fail(fmt::format("unexpected argument: {}", arg));
    }
  }
  if (!path) return fail("--generate needs an output file");
  const AudioData audio = generate_test_signal(shape);
  if (auto written = write_wav_float(*path, audio); !written.ok()) {
    err << written.error() << "\n";
    return 1;
  }
  out << fmt::format("wrote {}: {:.2f} s, {} channel{}, {} Hz\n", *path, shape.seconds,
                     shape.channels, shape.channels == 1 ? "" : "s", shape.sample_rate);
  out << "levels: " << format_measurement(measure_levels(audio)) << "\n";
  return 0;
}

int render(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Arguments a(args);
  std::vector<std::string> positional;
  RenderOptions options;
  auto fail = [&](const std::string& message) {
    err << message << "\n" << kUsage;
    return 2;
  };
  while (!a.done()) {
    const std::string& arg = a.next();
    if (!arg.starts_with("--")) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--block-size") {
      auto v = number_option<uint32_t>(a, arg);
      if (!v.ok()) return fail(v.error().message);
      options.block_size = *v;
      continue;
    }
    // Every remaining option takes a value, so it is fetched before the name is looked at; an
    // unknown option at the very end is reported as lacking one.
    auto value = a.value_of(arg);
    if (!value.ok()) return fail(value.error().message);
    if (arg == "--param") {
      // Splits at the first equals sign, so A=b=c sets A to b=c. An empty value passes through for
      // the plug-in to judge.
      const auto eq = value->find('=');
      if (eq == std::string::npos || eq == 0) return fail("--param takes NAME=VALUE");
      options.params.push_back({value->substr(0, eq), value->substr(eq + 1)});
    } else if (arg == "--preset") {
      options.settings.preset = *value;
    } else if (arg == "--oversampling") {
      options.settings.oversampling = *value;
    } else if (arg == "--strict-ceiling") {
      options.settings.strict_ceiling = *value;
    } else if (arg == "--phase-mode") {
      options.settings.phase_mode = *value;
    } else if (arg == "--plugin-id") {
      options.plugin_id = *value;
    } else {
      return fail(fmt::format("unknown option: {}", arg));
    }
  }
  if (positional.size() != 3) return fail("expected BUNDLE.clap IN.wav OUT.wav");
  options.bundle_path = positional[0];

  auto input = read_audio_file(positional[1]);
  if (!input.ok()) {
    err << input.error() << "\n";
    return 1;
  }
  auto report = render_audio(input.value(), options);
  if (!report.ok()) {
    err << report.error() << "\n";
    return 1;
  }
  // The file is written before anything is printed to out, so a report there means that the write
  // succeeded.
  if (auto written = write_wav_float(positional[2], report->output); !written.ok()) {
    err << written.error() << "\n";
    return 1;
  }
  out << fmt::format("{} {} ({}), latency {} samples (compensated)\n", report->plugin_name,
                     report->plugin_version, report->plugin_id, report->latency);
  out << "input:  " << format_measurement(measure_levels(input.value())) << "\n";
  out << "output: " << format_measurement(measure_levels(report->output)) << "\n";
  out << "wrote " << positional[2] << "\n";
  return 0;
}

}  // namespace

int run_render_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // No arguments is a usage error on err with status 2; asking for help prints the same text to
  // out with 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? 2 : 0;
  }
  // --generate counts as a command in first place; anywhere later, render does not know it.
  if (args[0] == "--generate") return generate(args.subspan(1), out, err);
  return render(args, out, err);
}

}  // namespace clap_render
