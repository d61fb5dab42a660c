// The plug-in ids of the test bundle's factory, one per device set-up; shared by the bundle
// and the tests that load it.
#pragma once

#include <cstdint>

namespace zorv_core_device::testing {

// Which parameter the host edits and which one the effect device moves along with it.
inline constexpr uint32_t kLeadingParam = 0;
inline constexpr uint32_t kLinkedParam = 1;

// A stereo effect: the leading parameter, the linked one with 10 steps, and parameter 3, a
// choice of five options at 0.5.
inline constexpr const char* kEffectId = "com.quorvane.test.core-device.effect";
// Two stereo outputs, no inputs or note inputs.
inline constexpr const char* kOutputOnlyId = "com.quorvane.test.core-device.output-only";
// One stereo input, no outputs.
inline constexpr const char* kInputOnlyId = "com.quorvane.test.core-device.input-only";
// Devices whose activation fails with INVALID_ARGUMENT, and with INTERNAL.
inline constexpr const char* kRefusesAsInvalidId =
    "com.quorvane.test.core-device.refuses-as-invalid";
inline constexpr const char* kRefusesId = "com.quorvane.test.core-device.refuses";

}  // namespace zorv_core_device::testing
