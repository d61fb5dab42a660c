// The processor's audio and meter readings do not depend on how the stage banks cut a block
// internally: renders of every oversampling and phase mode, in host blocks from 64 to 8192
// frames and of uneven lengths, with parameter automation inside blocks, a settings change
// half-way and both sample widths, are compared with checksums recorded from earlier builds
// (tests/data/block_size_references.txt, one set per instruction set; the AVX2+FMA filters round
// their fused multiply-adds differently from the baseline). So is a run of settings changes that
// returns to settings an oversampled path ran before, whatever the filters it does not run hold.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "processor_rig.h"

namespace brimlet_core_device::precision_processor {
namespace {

using parameters::BrimletControlState;
using parameters::BrimletParamId;
using parameters::MonitorMode;
using parameters::OversamplingMode;
using parameters::PhaseMode;
using testing::ProcessorRig;
using testing::Signal;

constexpr size_t kFrames = 20000;

struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  }
  void add(double v) { add(std::bit_cast<uint64_t>(v)); }
  void add(float v) { add(static_cast<uint64_t>(std::bit_cast<uint32_t>(v))); }
};

struct Settings {
  const char* name;
  OversamplingMode mode;
  uint32_t custom_factor;
  PhaseMode phase;
  bool adaa;
};

constexpr PhaseMode kLin = PhaseMode::LinearPhase;
constexpr PhaseMode kMin = PhaseMode::MinimumPhase;
const Settings kSettings[] = {
    {"off-lin", OversamplingMode::Off, 8, kLin, true},
    {"off-min", OversamplingMode::Off, 8, kMin, true},
    {"x2-lin", OversamplingMode::Custom, 2, kLin, true},
    {"x2-min", OversamplingMode::Custom, 2, kMin, true},
    {"balanced-lin", OversamplingMode::Balanced, 8, kLin, true},
    {"balanced-min", OversamplingMode::Balanced, 8, kMin, true},
    {"x8-lin", OversamplingMode::Custom, 8, kLin, true},
    {"x8-min", OversamplingMode::Custom, 8, kMin, true},
    {"quality-lin", OversamplingMode::Quality, 8, kLin, true},
    {"quality-min", OversamplingMode::Quality, 8, kMin, true},
    {"ultra-lin", OversamplingMode::Ultra, 8, kLin, true},
    {"ultra-min", OversamplingMode::Ultra, 8, kMin, true},
    {"maximum-lin", OversamplingMode::Maximum, 8, kLin, true},
    {"maximum-min", OversamplingMode::Maximum, 8, kMin, true},
    {"off-lin-plain", OversamplingMode::Off, 8, kLin, false},
    {"balanced-min-plain", OversamplingMode::Balanced, 8, kMin, false},
    {"quality-lin-plain", OversamplingMode::Quality, 8, kLin, false},
    {"maximum-lin-plain", OversamplingMode::Maximum, 8, kLin, false},
};

struct Blocks {
  const char* name;
  size_t max_block;
  std::vector<size_t> lengths;  // repeated
};

const Blocks kBlocks[] = {
    {"b64", 64, {64}},
    {"b512", 512, {512}},
    {"b4096", 4096, {4096}},
    {"b8192", 8192, {8192}},
    {"uneven", 8192, {1, 7, 300, 8192, 63, 4100, 2048, 5000, 129}},
};

enum class Width { F32, F64, Alternating };

void apply(BrimletControlState& c, const Settings& s) {
  c.set_oversampling_mode(s.mode);
  c.set_custom_factor(s.custom_factor);
  c.set_phase_mode(s.phase);
  c.set_adaa_enabled(s.adaa);
}

// Automation every 700 frames of the signal, cycling through parameters that change the
// drive, the curve, the inflator and the mix (normalised values).
struct Automation {
  BrimletParamId row;
  double value;
};
const Automation kAutomation[] = {
    {BrimletParamId::InputGain, 0.83},     {BrimletParamId::Curve, 0.2},
    {BrimletParamId::InflateEnable, 1.0},  {BrimletParamId::Inflate, 0.6},
    {BrimletParamId::Ceiling, 0.9},        {BrimletParamId::DryWet, 0.7},
    {BrimletParamId::InputGain, 0.95},     {BrimletParamId::Curve, 0.85},
    {BrimletParamId::CleanBelow, 0.5},     {BrimletParamId::InflateEnable, 0.0},
    {BrimletParamId::SoftClipEnable, 0.0}, {BrimletParamId::DryWet, 1.0},
    {BrimletParamId::SoftClipEnable, 1.0}, {BrimletParamId::Ceiling, 1.0},
};
constexpr size_t kAutomationEvery = 700;

uint64_t render(const Settings& settings, const Settings& later, const Blocks& blocks,
                Width width) {
  ProcessorRig rig(48000.0, blocks.max_block, 2,
                   [&](BrimletControlState& c) { apply(c, settings); });
  rig.telemetry->set_collection(true);
  const Signal in = testing::noise(2, kFrames, 1.4, 11);
  Signal out = testing::constant(2, kFrames, 0.0);
  Fnv fnv;
  bool switched = false;
  size_t i = 0;
  for (size_t pos = 0; pos < kFrames; ++i) {
    const size_t n = std::min(blocks.lengths[i % blocks.lengths.size()], kFrames - pos);
    if (!switched && pos >= kFrames / 2) {
      apply(*rig.controls, later);
      switched = true;
    }
    for (size_t t = (pos + kAutomationEvery - 1) / kAutomationEvery * kAutomationEvery; t < pos + n;
         t += kAutomationEvery) {
      const Automation& a = kAutomation[(t / kAutomationEvery) % std::size(kAutomation)];
      rig.param_event(a.row, a.value, static_cast<uint32_t>(t - pos));
    }
    const bool wide = width == Width::F64 || (width == Width::Alternating && (i / 2) % 2 == 1);
    const bool ok =
        wide ? rig.block<double>(in, out, pos, n).ok() : rig.block<float>(in, out, pos, n).ok();
    if (!ok) ADD_FAILURE() << "block " << i << " failed";
    const auto snap = rig.telemetry->snapshot(std::nullopt);
    if (snap.frame) {
      const auto& f = *snap.frame;
      fnv.add(f.gain_reduction.db);
      fnv.add(f.gain_reduction.max_db);
      for (const auto& ch : f.gain_reduction.channels) {
        fnv.add(ch.db);
        fnv.add(ch.max_db);
      }
      for (uint8_t a : f.clip_activity) fnv.add(static_cast<uint64_t>(a));
      for (const auto& entries : f.clip_trace.channels) {
        for (const auto& e : entries) {
          fnv.add(e.bucket_index);
          fnv.add(e.original_db);
          fnv.add(e.gain_reduction_db);
          fnv.add(e.hard_gain_reduction_db);
          fnv.add(static_cast<uint64_t>(e.activity));
        }
      }
      fnv.add(f.monitor.loudness_match_db.value_or(-1000.0f));
    }
    pos += n;
  }
  for (const auto& ch : out) {
    for (double v : ch) fnv.add(v);
  }
  return fnv.h;
}

std::map<std::string, std::string> load_references() {
  std::map<std::string, std::string> refs;
  std::ifstream file("data/block_size_references.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    std::string sum;
    if (fields >> key >> sum) refs[key] = sum;
  }
  return refs;
}

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// Settings that come back while audio plays, each change after the one before has faded in:
// factors, both phase modes, filter orders and ADAA, so that each path takes up again filters
// it ran earlier and left holding older audio. The delta monitor comes and goes, and the sample
// width alternates every few blocks.
uint64_t render_returning_settings(const std::string& set) {
  struct Change {
    OversamplingMode mode;
    uint32_t custom_factor;
    PhaseMode phase;
    uint32_t order;
    bool adaa;
  };
  const Change changes[] = {
      {OversamplingMode::Balanced, 8, kLin, 8, true},  {OversamplingMode::Quality, 8, kLin, 8, true},
      {OversamplingMode::Balanced, 8, kLin, 8, true},  {OversamplingMode::Quality, 8, kMin, 8, true},
      {OversamplingMode::Quality, 8, kLin, 8, true},   {OversamplingMode::Quality, 8, kMin, 6, true},
      {OversamplingMode::Maximum, 8, kMin, 6, true},   {OversamplingMode::Quality, 8, kMin, 8, true},
      {OversamplingMode::Off, 8, kLin, 8, true},       {OversamplingMode::Maximum, 8, kLin, 8, false},
      {OversamplingMode::Quality, 8, kLin, 8, false},  {OversamplingMode::Maximum, 8, kLin, 8, true},
      {OversamplingMode::Custom, 2, kMin, 6, true},    {OversamplingMode::Quality, 8, kLin, 8, true},
  };
  constexpr size_t kBlock = 256;
  constexpr size_t kEvery = 2048;  // longer than the slowest settling and crossfade
  const size_t frames = kEvery * (std::size(changes) + 1);
  ProcessorRig rig(48000.0, kBlock, 2);
  rig.telemetry->set_collection(true);
  const Signal in = testing::noise(2, frames, 1.4, 17);
  Signal out = testing::constant(2, frames, 0.0);
  for (size_t pos = 0, i = 0; pos < frames; pos += kBlock, ++i) {
    if (pos % kEvery == 0 && pos > 0) {
      const Change& c = changes[pos / kEvery - 1];
      rig.controls->set_oversampling_mode(c.mode);
      rig.controls->set_custom_factor(c.custom_factor);
      rig.controls->set_phase_mode(c.phase);
      rig.controls->set_filter_order(c.order);
      rig.controls->set_adaa_enabled(c.adaa);
      rig.controls->set_monitor_mode((pos / kEvery) % 3 == 1 ? MonitorMode::Delta
                                                             : MonitorMode::Off);
    }
    const bool wide = (i / 3) % 2 == 1;
    const bool ok = wide ? rig.block<double>(in, out, pos, kBlock).ok()
                         : rig.block<float>(in, out, pos, kBlock).ok();
    if (!ok) ADD_FAILURE() << set << ": block " << i << " failed";
  }
  Fnv fnv;
  for (const auto& ch : out) {
    for (double v : ch) fnv.add(v);
  }
  return fnv.h;
}

std::string instruction_set_key() {
  return quorvane_simd::detected_instruction_set() == quorvane_simd::InstructionSet::Sse2
             ? "sse2"
             : "avx2fma";
}

TEST(BlockSizeReferences, RendersMatchTheRecordedChecksums) {
  const auto refs = load_references();
  ASSERT_FALSE(refs.empty()) << "no reference checksums found";
  const std::string set = instruction_set_key();
  const char* widths[] = {"f32", "f64", "alternating"};
  size_t compared = 0;
  for (size_t s = 0; s < std::size(kSettings); ++s) {
    // Half-way the settings move on to the next entry's, through the banks' fade.
    const Settings& later = kSettings[(s + 1) % std::size(kSettings)];
    for (const Blocks& blocks : kBlocks) {
      for (int w = 0; w < 3; ++w) {
        const std::string key = set + "/" + kSettings[s].name + "/" + blocks.name + "/" + widths[w];
        const std::string sum = hex(render(kSettings[s], later, blocks, Width(w)));
        const auto it = refs.find(key);
        if (it == refs.end()) {
          ADD_FAILURE() << "no reference; recorded as:\n" << key << " " << sum;
          continue;
        }
        EXPECT_EQ(it->second, sum) << key;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, std::size(kSettings) * std::size(kBlocks) * 3);
}

TEST(BlockSizeReferences, ReturningSettingsMatchTheRecordedChecksum) {
  const auto refs = load_references();
  const std::string key = instruction_set_key() + "/returning-settings";
  const std::string sum = hex(render_returning_settings(key));
  const auto it = refs.find(key);
  ASSERT_NE(it, refs.end()) << "no reference; recorded as:\n" << key << " " << sum;
  EXPECT_EQ(it->second, sum) << key;
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor
