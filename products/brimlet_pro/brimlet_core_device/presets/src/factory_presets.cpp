#include "presets/factory_presets.h"

namespace brimlet_core_device::presets {
namespace {

constexpr std::string_view kMasterTransparent[] = {"Master", "Transparent"};
constexpr std::string_view kMasterAggressive[] = {"Master", "Aggressive"};
constexpr std::string_view kDrumsBus[] = {"Drums", "Bus"};
constexpr std::string_view kPercussionTransparent[] = {"Percussion", "Transparent"};
constexpr std::string_view kGuitarSmooth[] = {"Guitar", "Smooth"};
constexpr std::string_view kDrumsPunchy[] = {"Drums", "Punchy"};
constexpr std::string_view kBassWarm[] = {"Bass", "Warm"};

double clamp01(double v) {
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return v;
}

}  // namespace

const std::array<FactoryPreset, 9> FACTORY_PRESETS = {{
    {"initial-state", "Default Preset", {}, 100, 0, -3, 0, 0, false, true},
    {"mastering-gentle", "Mastering Gentle", kMasterTransparent, 100, 38, -3, -1, 0, false, true},
    {"mastering-aggressive", "Mastering Aggressive", kMasterAggressive, 100, 100, -3, -2, 15, false, false},
    {"acoustic-drum-bus", "Acoustic Drum Bus", kDrumsBus, 50, 38, -14, -12, 60, false, false},
    {"electric-drum-bus", "Electric Drum Bus", kDrumsBus, 50, 0, -16, -14, 60, false, false},
    {"percussion-peak-control", "Percussion Peak Control", kPercussionTransparent, 70, 0, -16, -13, 40, false, false},
    {"acoustic-guitar-smooth", "Acoustic Guitar Smooth", kGuitarSmooth, 100, 0, -22, -12, 50, false, false},
    {"club-kick-impact", "Club Kick Impact", kDrumsPunchy, 100, 0, -12, -10.5, 0, false, true},
    {"bass-density", "Bass Density", kBassWarm, 35, 38, -16, -12, 70, false, false},
}};

Preset factory_preset_to_preset(const FactoryPreset& row) {
  Preset p;
  p.id = std::string(row.id);
  p.name = std::string(row.name);
  p.tags.assign(row.tags.begin(), row.tags.end());
  p.values.dry_wet = clamp01(row.dry_wet_percent / 100.0);
  p.values.soft_clip_enable = row.soft_clip_disabled ? 0.0 : 1.0;
  p.values.curve = clamp01((row.curve / 100.0 + 1.0) * 0.5);
  p.values.clean_below = clamp01((row.clean_below_db + 24.0) / 24.0);
  p.values.ceiling = clamp01((row.ceiling_db + 24.0) / 24.0);
  p.values.inflate = clamp01(row.inflate_percent / 100.0);
  p.values.inflate_enable = row.inflate_disabled ? 0.0 : 1.0;
  p.origin = PresetOrigin::Factory;
  return p;
}

}  // namespace brimlet_core_device::presets
