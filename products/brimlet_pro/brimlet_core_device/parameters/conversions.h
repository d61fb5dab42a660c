// Normalised values (0..1, the form used everywhere inside the device) to plain units and back,
// the one storing rule of every parameter writer and the gain mapping. Every unit mapping reads
// its range from the parameter table. Pure, allocation-free (except on the programming-error
// path); any thread, including the audio thread.
#pragma once

#include <variant>

#include "parameters/parameter_table.h"

namespace brimlet_core_device::parameters {

// Clamps to 0..1 and lets a NaN through, so that callers decide what a NaN means.
constexpr double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// The dB range of a decibel row, read from the table at compile time (another kind of row
// does not compile), for the audio path's fixed rows.
template <BrimletParamId Row>
inline constexpr DecibelKind kDecibelRange = std::get<DecibelKind>(definition(Row).kind);

// Normalised (clamped; a NaN passes) to dB over `range`, and dB back to normalised (clamped).
constexpr double to_decibel(const DecibelKind& range, double x) {
  return range.min_db + (range.max_db - range.min_db) * clamp01(x);
}
constexpr double from_decibel(const DecibelKind& range, double db) {
  return clamp01((db - range.min_db) / (range.max_db - range.min_db));
}

// The value a writer may store: toggles 1.0 at 0.5 and above, else 0.0; everything else clamped
// to 0..1. A NaN never reaches a cell: it becomes the parameter's default, since a NaN control
// would silence or corrupt the audio path until the next write.
double store_normalized(BrimletParamId row, double x);

// Linear gain of Input Gain and Output Gain, which share one dB range.
double normalized_to_gain(double x);

// Kind-checked plain conversions; a row of another kind is a programming error and stops.
double decibel_to_normalized(BrimletParamId row, double db);
double normalized_to_decibel(BrimletParamId row, double x);
double bipolar_to_normalized(BrimletParamId row, double value);
double percent_to_normalized(BrimletParamId row, double percent);

}  // namespace brimlet_core_device::parameters
