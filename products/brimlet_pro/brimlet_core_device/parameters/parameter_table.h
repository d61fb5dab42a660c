// The ten parameters of Brimlet Pro, fixed at build time: their kinds, names, host ids and
// defaults, and the lookups between host ids and table rows. Immutable; any thread, the
// lookups also on the audio thread (only the full error form allocates).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device::parameters {

// Table rows, in the order of declaration and storage. The host id differs from the row.
enum class BrimletParamId : uint8_t {
  InputGain = 0,
  OutputGain,
  Curve,
  CleanBelow,
  Ceiling,
  DryWet,
  Bypass,
  Inflate,
  InflateEnable,
  SoftClipEnable,
};

inline constexpr size_t kParamCount = 10;

constexpr size_t row_index(BrimletParamId row) { return static_cast<size_t>(row); }

struct DecibelKind {
  double min_db;
  double max_db;
  double default_db;
};
struct PercentKind {
  double default_normalized;
};
struct BipolarKind {
  double default_normalized;
};
struct ToggleKind {
  bool default_on;
  // Marks the parameter the host treats as its bypass switch.
  bool bypass;
};

using ParameterKind = std::variant<DecibelKind, PercentKind, BipolarKind, ToggleKind>;

struct ParameterDefinition {
  ParameterKind kind;
  std::string_view name;
  uint32_t host_id;
};

inline constexpr std::array<ParameterDefinition, kParamCount> BRIMLET_PARAMETERS = {{
    {DecibelKind{-24.0, 12.0, 0.0}, "Input Gain", 0},
    {DecibelKind{-24.0, 12.0, 0.0}, "Output Gain", 1},
    {BipolarKind{0.5}, "Curve", 9},
    {DecibelKind{-24.0, 0.0, -3.0}, "Clean Below", 4},
    {DecibelKind{-24.0, 0.0, 0.0}, "Ceiling", 5},
    {PercentKind{1.0}, "Dry/Wet", 3},
    {ToggleKind{false, true}, "Bypass", 2},
    {PercentKind{0.0}, "Inflate", 6},
    {ToggleKind{false, false}, "Inflate Enable", 7},
    {ToggleKind{true, false}, "Soft Clip Enable", 8},
}};

// Rows in host-id order: the order in which the host and the editor list the parameters.
inline constexpr std::array<BrimletParamId, kParamCount> kRowsByHostId = {
    BrimletParamId::InputGain, BrimletParamId::OutputGain,    BrimletParamId::Bypass,
    BrimletParamId::DryWet,    BrimletParamId::CleanBelow,    BrimletParamId::Ceiling,
    BrimletParamId::Inflate,   BrimletParamId::InflateEnable, BrimletParamId::SoftClipEnable,
    BrimletParamId::Curve,
};

constexpr const ParameterDefinition& definition(BrimletParamId row) {
  return BRIMLET_PARAMETERS[row_index(row)];
}

// The variant's own name ("InputGain", "SoftClipEnable"), used in programming-error texts.
std::string_view variant_name(BrimletParamId row);

std::string_view param_name(BrimletParamId row);
uint32_t param_id(BrimletParamId row);

// The row of a host id. The realtime form allocates nothing ("Unknown parameter id"); the full
// form names the id ("Unknown parameter id: 10"). Both are INVALID_ARGUMENT.
base::Result<BrimletParamId, pelvar_error::RealtimeError> param_index_from_id_rt(uint32_t id);
base::Result<BrimletParamId, pelvar_error::PelvarError> param_index_from_id(uint32_t id);

double default_normalized(BrimletParamId row);

bool is_toggle(BrimletParamId row);

}  // namespace brimlet_core_device::parameters
