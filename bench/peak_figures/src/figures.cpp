/*
 * Renders audio through a plug-in bundle and reduces the result to single figures: peaks, RMS
 * level and the distance from a tone to its strongest alias. The bundle path is shared state that
 * use_bundle sets and render reads, so it must be set before the first render. The measuring
 * functions use only their arguments and also serve audio that did not come from render.
 */
#include "src/figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "clap_render/measurement.h"
#include "clap_render/render.h"

namespace peak_figures {
namespace {

// Built on the first call, so it does not depend on the order in which other static objects are
// set up.
std::string& bundle() {
  static std::string path;
  return path;
}

}  // namespace

void use_bundle(std::string path) { bundle() = std::move(path); }

clap_render::AudioData render(const clap_render::AudioData& input, const RenderSettings& s) {
  clap_render::RenderOptions options;
  options.bundle_path = bundle();
  // Values go in as text with their unit, such as "-1.5 dB".
  options.params = {{"Input Gain", fmt::format("{} dB", s.input_gain_db)},
                    {"Ceiling", fmt::format("{} dB", s.ceiling_db)}};
  options.settings.oversampling = s.oversampling;
  options.settings.phase_mode = s.phase_mode;
  options.settings.strict_ceiling = s.strict_ceiling;
  auto report = clap_render::render_audio(input, options);
  // A failed render ends in an exception, so no caller measures missing audio.
  if (!report.ok()) throw std::runtime_error(report.error());
  return std::move(report->output);
}

// Takes an amplitude or a ratio of two: 0.5 gives about -6.02 dB, and 0 gives minus infinity.
double to_db(double linear) { return 20.0 * std::log10(linear); }

double sample_peak(const clap_render::AudioData& audio) {
  return clap_render::measure_levels(audio).sample_peak;
}

double meter_true_peak(const clap_render::AudioData& audio) {
  return clap_render::measure_levels(audio).true_peak;
}

double rms(const clap_render::AudioData& audio, std::size_t from) {
  const auto& x = audio.channels.front();
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  // `from` must be below the frame count, since the frames left are the divisor.
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

double strongest_alias_db(const clap_render::AudioData& audio, double hz) {
  const auto& x = audio.channels.front();
  const long rate = std::lround(audio.sample_rate);
  // One second of samples makes the bins 1 Hz apart, so a whole-hertz tone and its aliases
  // complete whole cycles and do not leak into each other. The audio must hold at least that many
  // frames, or this subtraction wraps.
  const std::size_t from = x.size() - static_cast<std::size_t>(rate);
  const long f0 = std::lround(hz);
  // The bins: the tone's first, then each alias once.
  std::vector<long> bins{f0};
  for (long k = 2; k <= 99; ++k) {
    // At or below half the sample rate it is a true harmonic, not an alias.
    if (2 * k * f0 <= rate) continue;
    // Folding for 7001 Hz at 48 kHz: the 4th harmonic, 28004, mirrors to 19996; the 7th, 49007,
    // wraps to 1007.
    long f = (k * f0) % rate;
    if (f > rate / 2) f = rate - f;
    // Skips aliases that fall on 0 Hz, on the tone or a multiple of it, where they could not be
    // told apart, and those already listed.
    if (f == 0 || f % f0 == 0 || std::find(bins.begin() + 1, bins.end(), f) != bins.end()) continue;
    bins.push_back(f);
  }
  // Goertzel's recurrence for every bin over the last second, all in one pass over the samples
  // (each bin's arithmetic as on its own).
  const std::size_t n = bins.size();
  std::vector<double> w(n), k(n), s1(n, 0.0), s2(n, 0.0);
  for (std::size_t b = 0; b < n; ++b) {
    w[b] = 2.0 * std::numbers::pi * static_cast<double>(bins[b]) / audio.sample_rate;
    k[b] = 2.0 * std::cos(w[b]);
  }
  for (std::size_t i = from; i < x.size(); ++i) {
    const double v = static_cast<double>(x[i]);
    for (std::size_t b = 0; b < n; ++b) {
      const double s = v + k[b] * s1[b] - s2[b];
      s2[b] = s1[b];
      s1[b] = s;
    }
  }
  // The bin's magnitude from the last two states. It is not scaled to an amplitude, as the scale
  // cancels in the ratio below.
  const auto level = [&](std::size_t b) {
    return std::hypot(s1[b] - s2[b] * std::cos(w[b]), s2[b] * std::sin(w[b]));
  };
  double alias = 0.0;
  for (std::size_t b = 1; b < n; ++b) alias = std::max(alias, level(b));
  return to_db(level(0) / alias);
}

}  // namespace peak_figures
