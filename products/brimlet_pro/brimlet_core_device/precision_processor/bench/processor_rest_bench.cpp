// The processor's cost per block at rest and in the blocks where the loudness meters take their
// gated reading, against the same setting fed with noise. Each row runs a fresh processor on
// stereo 32-bit audio in 32-frame blocks (default settings: ADAA, limiter, every meter, no input
// gain; the instruction set the CPU runs) and times each `process` call in thread CPU time. It
// prints, per row: the CPU time per second of audio, the median, 99.9th percentile and worst
// block, the CPU time against the -12 dBFS noise row of the same setting, and the blocks of the
// loudness step: their median against the row's median block, their 99.9th percentile against
// the row's. (The 99.9th percentile of every block is the machine's: blocks that an interrupt or
// the hypervisor held, at random places. Against the median, that of the few hundred step
// blocks would measure the machine, not the step.)
//
// A plain program, not a Google Benchmark binary: Google Benchmark times one case over repeated
// iterations, while here a row is one pass over a stretch of audio whose per-block distribution
// is the measurement (percentiles, the worst block, the step blocks picked by their position in
// the audio) and each row is judged against another one; the table it prints is the README's.
//
// The loudness step: with no transport (a host that gives none plays), both meters integrate from
// the first block on; each completes a 400 ms block every 100 ms once 400 ms have run, and adds
// it to the gated integration and takes a reading in the block that holds the last sample of
// that 100 ms. The positions are computed from the sample count; `--around` shows, per row, the
// median block at each offset from them, which peaks at offset 0 where the positions are right.
//
// Usage: brimlet_core_device_precision_processor_rest_bench [options]
//   --rate 44100,96000        sample rates
//   --factor 1,4,16,64        oversampling factors
//   --phase linear,minimum    phase modes
//   --mode plain,inflate,delta,bypass
//                             plain: default settings; inflate: Inflate on at 100 %; delta: the
//                             delta monitor; bypass: bypass listening with loudness match
//   --signal noise-12,noise-60,noise-140,silence,after-loud
//                             uniform noise peaking at -12, -60 or -140 dBFS; digital silence;
//                             one second of noise peaking at 0 dBFS (into the clipper), then
//                             silence. The modes other than plain run the noise-12 row and the
//                             rows at rest. The noise-12 row of each setting always runs: the
//                             others are judged against it.
//   --seconds S               audio per row (20); the after-loud row needs more than one second
//   --cpu N                   pin the bench to CPU N
//   --table                   one Markdown table line per row, for the README
//   --around                  after each row, the median block at each offset from the step
//                             blocks (-2 to +2) against the row's median block
// Every option takes the full list when not given. The rows judge the blocks after the first
// 0.1 s (the first touches of what activation allocated, which no later block pays), the
// after-loud row only those after its loud second.
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_device_interface/processor.h"
#include "loudness/loudness_meter.h"
#include "parameters/control_state.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"
#include "pelvar_event/event_list.h"
#include "precision_processor/precision_processor.h"
#include "precision_processor/segment_flags.h"
#include "telemetry/atomic.h"

namespace {

using namespace brimlet_core_device;
using parameters::BrimletParamId;
using parameters::MonitorMode;
using parameters::OversamplingMode;
using parameters::PhaseMode;

constexpr size_t kBlock = 32;
constexpr double kWarmupSeconds = 0.1;
constexpr double kLoudSeconds = 1.0;
// The integration adds a block and reads every 10 sub-blocks of 10 ms.
constexpr uint64_t kStepSubblocks = 10;
constexpr size_t kAround = 2;

enum class Signal { Noise12, Noise60, Noise140, Silence, AfterLoud };
enum class Mode { Plain, Inflate, Delta, Bypass };

struct SignalInfo {
  Signal signal;
  const char* name;
  double peak_db;  // of the noise; silence has none, the after-loud row's loud second 0 dBFS
  bool at_rest;
};
constexpr std::array<SignalInfo, 5> kSignals{{
    {Signal::Noise12, "noise-12", -12.0, false},
    {Signal::Noise60, "noise-60", -60.0, false},
    {Signal::Noise140, "noise-140", -140.0, true},
    {Signal::Silence, "silence", 0.0, true},
    {Signal::AfterLoud, "after-loud", 0.0, true},
}};
constexpr std::array<const char*, 4> kModeNames{"plain", "inflate", "delta", "bypass"};
constexpr std::array<const char*, 2> kPhaseNames{"linear", "minimum"};
constexpr std::array<int, 4> kFactors{1, 4, 16, 64};
constexpr std::array<int, 2> kRates{44100, 96000};

struct Setting {
  int rate;
  int factor;
  bool minimum_phase;
  Mode mode;
};

struct Figures {
  double cpu_ms_per_second = 0.0;
  double median_us = 0.0;
  double p999_us = 0.0;
  double worst_us = 0.0;
  size_t step_blocks = 0;
  double step_median_us = 0.0;
  double step_p999_us = 0.0;
  // The median block at offsets -kAround to +kAround from the step blocks; filled on request.
  std::vector<double> around_us;
};

// The named mode the processor reads as `factor` (1x, 4x, 16x and 64x each have one).
OversamplingMode mode_for(int factor) {
  for (auto v = static_cast<uint32_t>(OversamplingMode::Off);
       v <= static_cast<uint32_t>(OversamplingMode::Maximum); ++v) {
    const OversamplingMode mode{v};
    if (mode != OversamplingMode::Custom &&
        precision_processor::oversampling_factor(mode, 0) == static_cast<uint32_t>(factor)) {
      return mode;
    }
  }
  return OversamplingMode::Custom;
}

void apply(parameters::BrimletControlState& controls, const Setting& s) {
  controls.set_oversampling_mode(mode_for(s.factor));
  controls.set_phase_mode(s.minimum_phase ? PhaseMode::MinimumPhase : PhaseMode::LinearPhase);
  switch (s.mode) {
    case Mode::Plain:
      break;
    case Mode::Inflate:
      controls.store(BrimletParamId::Inflate, 1.0);
      controls.store(BrimletParamId::InflateEnable, 1.0);
      break;
    case Mode::Delta:
      controls.set_monitor_mode(MonitorMode::Delta);
      break;
    case Mode::Bypass:
      controls.set_monitor_mode(MonitorMode::Bypass);
      controls.set_loudness_match_enabled(true);
      break;
  }
}

// The row's input, block after block: the same noise sequence in every row, scaled to its peak.
class Source {
 public:
  Source(const SignalInfo& info, double rate)
      : info_(info),
        amplitude_(std::pow(10.0, info.peak_db / 20.0)),
        loud_frames_(static_cast<uint64_t>(kLoudSeconds * rate)) {}

  void fill(std::span<float> left, std::span<float> right, uint64_t frame) {
    for (size_t i = 0; i < left.size(); ++i) {
      const bool sounds = info_.signal == Signal::AfterLoud ? frame + i < loud_frames_
                                                            : info_.signal != Signal::Silence;
      left[i] = sounds ? next() : 0.0f;
      right[i] = sounds ? next() : 0.0f;
    }
  }

 private:
  float next() { return static_cast<float>(amplitude_ * unit_(rng_)); }

  SignalInfo info_;
  double amplitude_;
  uint64_t loud_frames_;
  std::mt19937 rng_{1};
  std::uniform_real_distribution<double> unit_{-1.0, 1.0};
};

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Nearest rank of a sorted, non-empty list.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

double median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

// Whether block `b` holds the last sample of a 100 ms step of the integration.
class StepBlocks {
 public:
  explicit StepBlocks(double rate)
      : subblock_(loudness::LoudnessMeter(rate).subblock_length()),
        first_(subblock_ * loudness::LoudnessMeter::kMomentaryBlocks) {}
  bool holds_step(size_t b) const {
    // The steps end at samples first_ + k * hop (counted from 1); one at most per block.
    const uint64_t hop = subblock_ * kStepSubblocks;
    const uint64_t end = (b + 1) * kBlock;  // one past the block's last sample, counted from 1
    if (end < first_) return false;
    const uint64_t last_step = end - (end - first_) % hop;
    return last_step > b * kBlock;
  }

 private:
  uint64_t subblock_;
  uint64_t first_;
};

struct Options {
  std::vector<int> rates{kRates.begin(), kRates.end()};
  std::vector<int> factors{kFactors.begin(), kFactors.end()};
  std::vector<bool> minimum_phases{false, true};
  std::vector<Mode> modes{Mode::Plain, Mode::Inflate, Mode::Delta, Mode::Bypass};
  std::vector<Signal> signals;  // empty: every signal of the mode
  double seconds = 20.0;
  std::optional<int> cpu;
  bool table = false;
  bool around = false;
};

std::string setting_name(const Setting& s) {
  char text[80];
  std::snprintf(text, sizeof text, "%.1f kHz %dx %s %s", s.rate / 1000.0, s.factor,
                kPhaseNames[s.minimum_phase ? 1 : 0], kModeNames[static_cast<size_t>(s.mode)]);
  return text;
}

// One pass of the row; nothing when the processor refuses a block.
std::optional<Figures> run_row(const Setting& setting, const SignalInfo& signal,
                               const Options& options) {
  auto controls = std::make_shared<parameters::BrimletControlState>();
  apply(*controls, setting);
  auto telemetry = std::make_shared<telemetry::AtomicTelemetry>();
  const double rate = setting.rate;
  precision_processor::PrecisionProcessor processor(controls, telemetry, kBlock, rate);
  pelvar_audio_buffer::OwnedAudioBuffer<float> in(2, kBlock), out(2, kBlock);
  const std::vector<pelvar_audio_buffer::AudioBufferMut<float>> ins{in.view()}, outs{out.view()};
  pelvar_event::DeviceEventList events(16), notes(16);
  pelvar_event::ParamEventList params(16);
  const pelvar_audio_buffer::AudioPortBuffers<float> buffers(ins, outs, kBlock, kBlock, 0);
  const core_device_interface::DeviceProcessContext context{buffers, events,       notes,
                                                            params,  std::nullopt, false};
  const std::span<float> left = *in.view().channel_mut(0);
  const std::span<float> right = *in.view().channel_mut(1);

  Source source(signal, rate);
  const auto blocks = static_cast<size_t>(options.seconds * rate) / kBlock;
  std::vector<double> times(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    source.fill(left, right, b * kBlock);
    const double start = thread_cpu_us();
    const bool ok = processor.process(context).ok();
    times[b] = thread_cpu_us() - start;
    if (!ok) return std::nullopt;
  }

  const double judged_seconds = signal.signal == Signal::AfterLoud ? kLoudSeconds : kWarmupSeconds;
  const auto first_judged =
      static_cast<size_t>(std::ceil(judged_seconds * rate / static_cast<double>(kBlock)));
  const StepBlocks steps(rate);
  std::vector<double> judged(times.begin() + static_cast<std::ptrdiff_t>(first_judged),
                             times.end());
  std::vector<double> step;
  for (size_t b = first_judged; b < blocks; ++b) {
    if (steps.holds_step(b)) step.push_back(times[b]);
  }
  Figures f;
  const double audio_seconds = static_cast<double>(judged.size() * kBlock) / rate;
  f.cpu_ms_per_second = std::accumulate(judged.begin(), judged.end(), 0.0) / 1e3 / audio_seconds;
  std::sort(judged.begin(), judged.end());
  f.median_us = median(judged);
  f.p999_us = percentile(judged, 0.999);
  f.worst_us = judged.back();
  f.step_blocks = step.size();
  if (!step.empty()) {
    std::sort(step.begin(), step.end());
    f.step_median_us = median(step);
    f.step_p999_us = percentile(step, 0.999);
  }

  if (options.around) {
    for (size_t d = 0; d <= 2 * kAround; ++d) {  // offset d - kAround
      std::vector<double> at;
      for (size_t b = first_judged + kAround; b + kAround < blocks; ++b) {
        if (steps.holds_step(b)) at.push_back(times[b + d - kAround]);
      }
      std::sort(at.begin(), at.end());
      f.around_us.push_back(at.empty() ? NAN : median(at));
    }
  }
  return f;
}

void print_header(const Options& options) {
  std::printf("# %zu-frame stereo 32-bit blocks, %g s per row, %s kernels%s\n", kBlock,
              options.seconds,
              quorvane_simd::instruction_set_name(quorvane_simd::detected_instruction_set()),
              options.cpu ? (", pinned to CPU " + std::to_string(*options.cpu)).c_str() : "");
  if (options.table) {
    std::printf(
        "| setting | signal | CPU ms per s | median / 99.9 %% / worst block, us | vs noise "
        "-12 | step blocks: median vs median / 99.9 %% vs 99.9 %% |\n"
        "| --- | --- | --- | --- | --- | --- |\n");
  } else {
    std::printf("%-32s %-10s %9s %8s %8s %8s %8s %6s %8s %8s %7s %7s\n", "setting", "signal",
                "ms_per_s", "med_us", "p999_us", "worst_us", "vs_noise", "steps", "step_med",
                "step_999", "step_x", "s999_x");
  }
}

void print_row(const Setting& setting, const SignalInfo& signal, const Figures& f,
               double reference_ms, bool table) {
  const double ratio = f.cpu_ms_per_second / reference_ms;
  const double step_x = f.step_blocks > 0 ? f.step_median_us / f.median_us : NAN;
  const double step999_x = f.step_blocks > 0 ? f.step_p999_us / f.p999_us : NAN;
  const std::string name = setting_name(setting);
  if (table) {
    std::printf("| %s | %s | %.1f | %.1f / %.1f / %.0f | %.2f | %.2f / %.2f |\n", name.c_str(),
                signal.name, f.cpu_ms_per_second, f.median_us, f.p999_us, f.worst_us, ratio, step_x,
                step999_x);
  } else {
    std::printf("%-32s %-10s %9.1f %8.2f %8.1f %8.1f %8.2f %6zu %8.2f %8.1f %7.2f %7.2f\n",
                name.c_str(), signal.name, f.cpu_ms_per_second, f.median_us, f.p999_us, f.worst_us,
                ratio, f.step_blocks, f.step_median_us, f.step_p999_us, step_x, step999_x);
  }
  if (!f.around_us.empty()) {
    std::printf("#   around the step blocks, median block / row's median:");
    for (size_t i = 0; i < f.around_us.size(); ++i) {
      std::printf("  %+d: %.2f", static_cast<int>(i) - static_cast<int>(kAround),
                  f.around_us[i] / f.median_us);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "%s\nusage: brimlet_core_device_precision_processor_rest_bench [--rate LIST] "
               "[--factor LIST] [--phase LIST] [--mode LIST] [--signal LIST] [--seconds S] "
               "[--cpu N] [--table] [--around]\n",
               problem);
  std::exit(2);
}

std::vector<std::string_view> split(std::string_view list) {
  std::vector<std::string_view> items;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    items.push_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return items;
}

double number(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || !std::isfinite(value)) usage("not a number");
  return value;
}

// The index of `item` among `names`.
template <size_t N>
size_t named(std::string_view item, const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (item == names[i]) return i;
  }
  usage("unknown name in a list");
}

Options parse(int argc, char** argv) {
  Options o;
  std::array<const char*, kSignals.size()> signal_names{};
  for (size_t i = 0; i < kSignals.size(); ++i) signal_names[i] = kSignals[i].name;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--table" || option == "--around") {
      (option == "--table" ? o.table : o.around) = true;
      continue;
    }
    if (i + 1 >= argc) usage("an option lacks its value");
    const std::vector<std::string_view> items = split(argv[++i]);
    if (items.empty()) usage("an empty list");
    if (option == "--rate") {
      o.rates.clear();
      for (auto item : items) o.rates.push_back(static_cast<int>(number(item)));
    } else if (option == "--factor") {
      o.factors.clear();
      for (auto item : items) {
        const auto factor = static_cast<int>(number(item));
        if (std::find(kFactors.begin(), kFactors.end(), factor) == kFactors.end()) {
          usage("factors are 1, 4, 16 and 64");
        }
        o.factors.push_back(factor);
      }
    } else if (option == "--phase") {
      o.minimum_phases.clear();
      for (auto item : items) o.minimum_phases.push_back(named(item, kPhaseNames) == 1);
    } else if (option == "--mode") {
      o.modes.clear();
      for (auto item : items) o.modes.push_back(static_cast<Mode>(named(item, kModeNames)));
    } else if (option == "--signal") {
      for (auto item : items) o.signals.push_back(kSignals[named(item, signal_names)].signal);
    } else if (option == "--seconds") {
      o.seconds = number(items[0]);
    } else if (option == "--cpu") {
      o.cpu = static_cast<int>(number(items[0]));
    } else {
      usage("unknown option");
    }
  }
  if (o.seconds <= kLoudSeconds + kWarmupSeconds) usage("--seconds must exceed 1.1");
  return o;
}

// The rows of a mode: the noise-12 row first, then the chosen signals the mode runs.
std::vector<SignalInfo> signals_of(Mode mode, const Options& options) {
  std::vector<SignalInfo> rows{kSignals[0]};
  for (const SignalInfo& s : kSignals) {
    if (s.signal == Signal::Noise12) continue;
    if (mode != Mode::Plain && !s.at_rest) continue;
    if (!options.signals.empty() && std::find(options.signals.begin(), options.signals.end(),
                                              s.signal) == options.signals.end()) {
      continue;
    }
    rows.push_back(s);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (options.cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(*options.cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::perror("sched_setaffinity");
      return 1;
    }
  }
  print_header(options);
  for (const int rate : options.rates) {
    for (const Mode mode : options.modes) {
      for (const int factor : options.factors) {
        for (const bool minimum_phase : options.minimum_phases) {
          const Setting setting{rate, factor, minimum_phase, mode};
          double reference_ms = NAN;
          for (const SignalInfo& signal : signals_of(mode, options)) {
            const std::optional<Figures> f = run_row(setting, signal, options);
            if (!f) {
              std::fprintf(stderr, "%s, %s: the processor refused a block\n",
                           setting_name(setting).c_str(), signal.name);
              return 1;
            }
            if (signal.signal == Signal::Noise12) reference_ms = f->cpu_ms_per_second;
            print_row(setting, signal, *f, reference_ms, options.table);
          }
        }
      }
    }
  }
  return 0;
}
