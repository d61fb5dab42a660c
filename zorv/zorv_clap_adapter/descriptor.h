// A plug-in's self-description (CLAP identity plus what the VST3, AUv2 and AAX wrappers
// need) and the C records the adapter builds from it once per loaded bundle. Descriptors
// are plain values; a built record never moves, so the pointers it hands out stay valid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap_abi/factory/info_as_aax.h"
#include "clap_abi/factory/info_as_vst3.h"
#include "clap_abi/plugin.h"

namespace zorv_clap_adapter {

// CLAP's standard feature names; the value indexes kPluginFeatureTexts.
enum class PluginFeature : uint8_t {
  AudioEffect, Analyzer, Ambisonic, Chorus, Compressor, DeEsser, Delay, Instrument,
  NoteEffect, NoteDetector, Drum, DrumMachine, Equalizer, Expander, Filter, Flanger,
  FrequencyShifter, Gate, Glitch, Granular, Distortion, Limiter, Mastering, Mixing, Mono,
  MultiEffects, Phaser, PhaseVocoder, PitchCorrection, PitchShifter, Restoration, Reverb,
  Sampler, Stereo, Surround, Synthesizer, TransientShaper, Tremolo, Utility,
};

inline constexpr std::array<const char*, 39> kPluginFeatureTexts = {
    "audio-effect", "analyzer", "ambisonic", "chorus", "compressor", "de-esser", "delay",
    "instrument", "note-effect", "note-detector", "drum", "drum-machine", "equalizer",
    "expander", "filter", "flanger", "frequency-shifter", "gate", "glitch", "granular",
    "distortion", "limiter", "mastering", "mixing", "mono", "multi-effects", "phaser",
    "phase-vocoder", "pitch-correction", "pitch-shifter", "restoration", "reverb", "sampler",
    "stereo", "surround", "synthesizer", "transient-shaper", "tremolo", "utility",
};
static_assert(kPluginFeatureTexts.size() == static_cast<size_t>(PluginFeature::Utility) + 1);

// Four characters in character order ("aufx").
using FourCharCode = std::array<char, 4>;

// Packs a four-character code big-endian (first character in the most significant byte).
constexpr uint32_t pack_four_char_code(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

struct Auv2Info {
  std::string_view manufacturer_name;
  FourCharCode manufacturer_code;  // no zero byte
  FourCharCode au_type;
  FourCharCode au_subtype;
};

struct Vst3Info {
  std::string_view subcategories;  // "Fx|Dynamics" form
  std::array<uint8_t, 16> component_id;
};

using AaxStemConfig = clap_aax_stem_config_t;

struct AaxInfo {
  std::string_view product_name;
  clap_aax_stem_config_count_fn stem_config_count;
  clap_aax_get_stem_config_fn get_stem_config;
  std::optional<std::string_view> extra_text;
  uint32_t package_version;  // one byte per component, major first: 1.0.2 is 0x01000200
  uint32_t category_mask;
  uint32_t manufacturer_id;  // pack_four_char_code
  uint32_t product_id;
  bool has_sidechain;
};

// Texts are borrowed (static) UTF-8 without NUL bytes.
struct PluginDescriptor {
  std::string_view id = {};
  std::string_view name = {};
  std::string_view vendor = {};
  std::string_view url = {};
  std::string_view manual_url = {};
  std::string_view support_url = {};
  std::string_view version = {};
  std::string_view description = {};
  std::span<const PluginFeature> features = {};
  std::optional<Auv2Info> auv2 = std::nullopt;
  std::optional<Vst3Info> vst3 = std::nullopt;
  std::optional<AaxInfo> aax = std::nullopt;
};

// The C side of one descriptor: owned NUL-terminated copies and the records that point
// into them. Built once, never moved or freed while the bundle is loaded.
struct DescriptorRecord {
  DescriptorRecord() = default;
  DescriptorRecord(const DescriptorRecord&) = delete;
  DescriptorRecord& operator=(const DescriptorRecord&) = delete;

  bool has_vst3 = false;
  clap_plugin_info_as_vst3_t vst3_info{};
  bool has_aax = false;
  clap_plugin_info_as_aax_t aax_info{};
  std::vector<const char*> features;  // ends with a null pointer
  PluginDescriptor source;
  std::string id, name, vendor, url, manual_url, support_url, version, description;
  std::optional<std::string> auv2_manufacturer_code;
  std::optional<std::string> auv2_manufacturer_name;
  std::optional<std::string> vst3_subcategories;
  std::array<uint8_t, 16> vst3_component_id{};
  std::optional<std::string> aax_product_name;
  std::optional<std::string> aax_extra_text;
  clap_plugin_descriptor_t clap{};
};

// Stops the process on a descriptor that breaks its rules (a NUL byte in a text, a zero
// byte in the AUv2 manufacturer code): those are design errors of a built-in constant.
std::unique_ptr<DescriptorRecord> build_clap_descriptor(const PluginDescriptor& descriptor);

}  // namespace zorv_clap_adapter
