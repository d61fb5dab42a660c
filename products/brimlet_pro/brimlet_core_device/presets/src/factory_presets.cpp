#include "presets/factory_presets.h"

#include "parameters/conversions.h"

namespace brimlet_core_device::presets {
namespace {

using parameters::BrimletParamId;
using parameters::bipolar_to_normalized;
using parameters::decibel_to_normalized;
using parameters::percent_to_normalized;

constexpr std::string_view kMasterTransparent[] = {"Master", "Transparent"};
constexpr std::string_view kMasterAggressive[] = {"Master", "Aggressive"};
constexpr std::string_view kDrumsBus[] = {"Drums", "Bus"};
constexpr std::string_view kPercussionTransparent[] = {"Percussion", "Transparent"};
constexpr std::string_view kGuitarSmooth[] = {"Guitar", "Smooth"};
constexpr std::string_view kDrumsPunchy[] = {"Drums", "Punchy"};
constexpr std::string_view kBassWarm[] = {"Bass", "Warm"};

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
  p.values.dry_wet = percent_to_normalized(BrimletParamId::DryWet, row.dry_wet_percent);
  p.values.soft_clip_enable = row.soft_clip_disabled ? 0.0 : 1.0;
  p.values.curve = bipolar_to_normalized(BrimletParamId::Curve, row.curve);
  p.values.clean_below = decibel_to_normalized(BrimletParamId::CleanBelow, row.clean_below_db);
  p.values.ceiling = decibel_to_normalized(BrimletParamId::Ceiling, row.ceiling_db);
  p.values.inflate = percent_to_normalized(BrimletParamId::Inflate, row.inflate_percent);
  p.values.inflate_enable = row.inflate_disabled ? 0.0 : 1.0;
  p.origin = PresetOrigin::Factory;
  return p;
}

}  // namespace brimlet_core_device::presets
