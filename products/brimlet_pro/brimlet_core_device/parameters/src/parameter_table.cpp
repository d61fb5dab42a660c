/*
 * Turns host ids into table rows and reads names, host ids, kinds and normalised defaults by row.
 * A host id crosses kRowsByHostId once, after a range check; the other lookups take the row it
 * gives.
 */
#include "parameters/parameter_table.h"

#include <fmt/format.h>

namespace brimlet_core_device::parameters {
namespace {

// Indexed by row_index, so entries stand in row order, not host id order: Curve is third here but
// has host id 9.
constexpr std::array<std::string_view, kParamCount> kVariantNames = {
    "InputGain", "OutputGain", "Curve",   "CleanBelow",    "Ceiling",
    "DryWet",    "Bypass",     "Inflate", "InflateEnable", "SoftClipEnable",
};

// Follows each host id to its row and back, so a wrong or repeated row stops the build.
constexpr bool host_ids_match_table() {
  for (size_t id = 0; id < kParamCount; ++id) {
    if (BRIMLET_PARAMETERS[row_index(kRowsByHostId[id])].host_id != id) return false;
  }
  return true;
}
static_assert(host_ids_match_table(), "kRowsByHostId must invert the table's host ids");

}  // namespace

std::string_view variant_name(BrimletParamId row) { return kVariantNames[row_index(row)]; }

std::string_view param_name(BrimletParamId row) { return definition(row).name; }

uint32_t param_id(BrimletParamId row) { return definition(row).host_id; }

// The message is fixed, so refusing an id formats no text and allocates nothing.
base::Result<BrimletParamId, pelvar_error::RealtimeError> param_index_from_id_rt(uint32_t id) {
  if (id >= kParamCount) {
    return base::err(pelvar_error::RealtimeError(pelvar_error::StatusCode::InvalidArgument,
                                                 "Unknown parameter id"));
  }
  return kRowsByHostId[id];
}

base::Result<BrimletParamId, pelvar_error::PelvarError> param_index_from_id(uint32_t id) {
  if (id >= kParamCount) {
    return base::err(pelvar_error::PelvarError(pelvar_error::StatusCode::InvalidArgument,
                                               fmt::format("Unknown parameter id: {}", id)));
  }
  return kRowsByHostId[id];
}

double default_normalized(BrimletParamId row) {
  const ParameterKind& kind = definition(row).kind;
  if (const auto* db = std::get_if<DecibelKind>(&kind)) {
    // Position of the default within its range: -3 dB on -24..0 dB gives 21 / 24 = 0.875.
    const double x = (db->default_db - db->min_db) / (db->max_db - db->min_db);
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
  }
  if (const auto* p = std::get_if<PercentKind>(&kind)) return p->default_normalized;
  if (const auto* b = std::get_if<BipolarKind>(&kind)) return b->default_normalized;
  // Anything but a toggle makes std::get throw here, so a new kind needs its own branch above.
  return std::get<ToggleKind>(kind).default_on ? 1.0 : 0.0;
}

bool is_toggle(BrimletParamId row) {
  return std::holds_alternative<ToggleKind>(definition(row).kind);
}

}  // namespace brimlet_core_device::parameters
