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

std::string& bundle() {
  static std::string path;
  return path;
}

}  // namespace

void use_bundle(std::string path) { bundle() = std::move(path); }

clap_render::AudioData render(const clap_render::AudioData& input, const RenderSettings& s) {
  clap_render::RenderOptions options;
  options.bundle_path = bundle();
  options.params = {{"Input Gain", fmt::format("{} dB", s.input_gain_db)},
                    {"Ceiling", fmt::format("{} dB", s.ceiling_db)}};
  options.settings.oversampling = s.oversampling;
  options.settings.phase_mode = s.phase_mode;
  options.settings.strict_ceiling = s.strict_ceiling;
  auto report = clap_render::render_audio(input, options);
  if (!report.ok()) throw std::runtime_error(report.error());
  return std::move(report->output);
}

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
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

double strongest_alias_db(const clap_render::AudioData& audio, double hz) {
  const auto& x = audio.channels.front();
  const long rate = std::lround(audio.sample_rate);
  const std::size_t from = x.size() - static_cast<std::size_t>(rate);
  // Goertzel's recurrence for the one bin at `f` over the last second.
  const auto level = [&](double f) {
    const double w = 2.0 * std::numbers::pi * f / audio.sample_rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
      const double s = static_cast<double>(x[i]) + k * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return std::hypot(s1 - s2 * std::cos(w), s2 * std::sin(w));
  };
  const long f0 = std::lround(hz);
  std::vector<long> seen;
  double alias = 0.0;
  for (long k = 2; k <= 99; ++k) {
    if (2 * k * f0 <= rate) continue;
    long f = (k * f0) % rate;
    if (f > rate / 2) f = rate - f;
    if (f == 0 || f % f0 == 0 || std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
    seen.push_back(f);
    alias = std::max(alias, level(static_cast<double>(f)));
  }
  return to_db(level(hz) / alias);
}

}  // namespace peak_figures
