#include "parameters/control_state.h"

#include "parameters/conversions.h"

namespace brimlet_core_device::parameters {

BrimletControlState::BrimletControlState()
    : oversampling_mode_(static_cast<uint32_t>(OversamplingMode::Quality)),
      custom_factor_(8),
      filter_order_(8),
      strict_ceiling_(static_cast<uint32_t>(StrictCeiling::Limiter)),
      monitor_mode_(static_cast<uint32_t>(MonitorMode::Off)),
      phase_mode_(static_cast<uint32_t>(PhaseMode::LinearPhase)),
      adaa_enabled_(1),
      loudness_match_enabled_(1) {
  for (size_t i = 0; i < kParamCount; ++i) {
    params_[i].store(default_normalized(static_cast<BrimletParamId>(i)), kOrder);
  }
}

double BrimletControlState::load(BrimletParamId row) const {
  return params_[row_index(row)].load(kOrder);
}

void BrimletControlState::store(BrimletParamId row, double value) {
  params_[row_index(row)].store(store_normalized(row, value), kOrder);
}

std::optional<double> BrimletControlState::load_by_id(uint32_t id) const {
  if (id >= kParamCount) return std::nullopt;
  return load(kRowsByHostId[id]);
}

bool BrimletControlState::store_by_id(uint32_t id, double value) {
  if (id >= kParamCount) return false;
  store(kRowsByHostId[id], value);
  return true;
}

ControlSnapshot ControlSnapshot::read(const BrimletControlState& state) {
  ControlSnapshot s;
  for (size_t i = 0; i < kParamCount; ++i) {
    const auto row = static_cast<BrimletParamId>(i);
    s.at(row) = state.load(row);
  }
  return s;
}

double& ControlSnapshot::at(BrimletParamId row) {
  switch (row) {
    case BrimletParamId::InputGain:
      return input_gain;
    case BrimletParamId::OutputGain:
      return output_gain;
    case BrimletParamId::Curve:
      return curve;
    case BrimletParamId::CleanBelow:
      return clean_below;
    case BrimletParamId::Ceiling:
      return ceiling;
    case BrimletParamId::DryWet:
      return dry_wet;
    case BrimletParamId::Bypass:
      return bypass;
    case BrimletParamId::Inflate:
      return inflate;
    case BrimletParamId::InflateEnable:
      return inflate_enable;
    case BrimletParamId::SoftClipEnable:
      break;
  }
  return soft_clip_enable;
}

double ControlSnapshot::at(BrimletParamId row) const {
  return const_cast<ControlSnapshot*>(this)->at(row);
}

}  // namespace brimlet_core_device::parameters
