// The device-setting vocabularies that the device, the processor and the editor share. The
// numbers are what the control block stores; a cell may hold a number outside the list (read
// from elsewhere), so every reader decides what an unknown number means. Pure values.
#pragma once

#include <cstdint>

namespace brimlet_core_device::parameters {

enum class PhaseMode : uint32_t {
  LinearPhase = 0,
  MinimumPhase = 1,
};

enum class OversamplingMode : uint32_t {
  Off = 0,
  Balanced = 1,
  Quality = 2,
  Custom = 3,
  Ultra = 4,
  Maximum = 5,
};

enum class StrictCeiling : uint32_t {
  Off = 0,
  HardClip = 1,
  Limiter = 2,
};

enum class MonitorMode : uint32_t {
  Off = 0,
  Bypass = 1,
  Delta = 2,
};

}  // namespace brimlet_core_device::parameters
