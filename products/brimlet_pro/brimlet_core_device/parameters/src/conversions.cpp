#include "parameters/conversions.h"

#include <fmt/format.h>

#include <cmath>

#include "base/fatal.h"

namespace brimlet_core_device::parameters {
namespace {

template <class Kind>
const Kind& kind_or_stop(BrimletParamId row, const char* what) {
  const auto* kind = std::get_if<Kind>(&definition(row).kind);
  if (kind == nullptr)
    base::fatal(fmt::format("{} is not a {} parameter", variant_name(row), what));
  return *kind;
}

}  // namespace

double store_normalized(BrimletParamId row, double x) {
  if (is_toggle(row)) return x >= 0.5 ? 1.0 : 0.0;
  if (std::isnan(x)) return default_normalized(row);
  return clamp01(x);
}

constexpr DecibelKind kGainRange = kDecibelRange<BrimletParamId::InputGain>;
static_assert(kGainRange.min_db == kDecibelRange<BrimletParamId::OutputGain>.min_db &&
                  kGainRange.max_db == kDecibelRange<BrimletParamId::OutputGain>.max_db,
              "one gain mapping serves Input Gain and Output Gain");

double normalized_to_gain(double x) { return std::pow(10.0, to_decibel(kGainRange, x) / 20.0); }

double decibel_to_normalized(BrimletParamId row, double db) {
  return from_decibel(kind_or_stop<DecibelKind>(row, "decibel"), db);
}

double normalized_to_decibel(BrimletParamId row, double x) {
  return to_decibel(kind_or_stop<DecibelKind>(row, "decibel"), x);
}

double bipolar_to_normalized(BrimletParamId row, double value) {
  kind_or_stop<BipolarKind>(row, "bipolar");
  return clamp01((value / 100.0 + 1.0) * 0.5);
}

double percent_to_normalized(BrimletParamId row, double percent) {
  kind_or_stop<PercentKind>(row, "percent");
  return clamp01(percent / 100.0);
}

}  // namespace brimlet_core_device::parameters
