// The few VST3 values the wrapper kit speaks to its VST3 host: result codes, the restart
// flags of IComponentHandler::restartComponent and the class categories of the plug-in
// factory. Constants only; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace vst3_wrapper_kit {

using tresult = int32_t;

inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotInitialized = 3;

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32_t {
  kReloadComponent = 1 << 0,
  kLatencyChanged = 1 << 3,
};

// Class categories a VST3 host asks the plug-in factory for.
inline constexpr std::string_view kVstAudioEffectClass = "Audio Module Class";
inline constexpr std::string_view kAraMainFactoryClass = "ARA Main Factory Class";
inline constexpr std::string_view kPluginCompatibilityClass = "Plugin Compatibility Class";

}  // namespace vst3_wrapper_kit
