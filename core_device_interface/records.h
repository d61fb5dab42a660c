// The records a product device and the device framework exchange: parameter and port
// descriptions, activation settings, tail and the persisted device state. Plain values;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core_device_interface {

// Which side of the device a port belongs to (the host's is-input flag maps to Input).
enum class PortDirection : uint8_t { Input = 0, Output = 1 };

// "Input" or "Output", as log lines print a direction.
inline const char* port_direction_text(PortDirection d) {
  return d == PortDirection::Input ? "Input" : "Output";
}

// How a parameter's normalised value is quantised.
struct NumericParam {
  std::optional<uint32_t> step_count;  // absent: continuous
  friend bool operator==(const NumericParam&, const NumericParam&) = default;
};
struct ChoiceParam {
  std::vector<std::string> options;  // the value selects one of them
  friend bool operator==(const ChoiceParam&, const ChoiceParam&) = default;
};
using ParamKind = std::variant<NumericParam, ChoiceParam>;

// How the host may change a parameter.
enum class ParamAutomation : uint8_t {
  ReadOnly = 0,
  NotAutomatable = 1,
  Automatable = 2,
  Modulatable = 3,  // modulatable only when not stepped
  Bypass = 4,
};

struct DeviceParamInfo {
  std::string name;
  std::string default_value_text;  // passed through, never read by the framework
  ParamKind kind;
  double default_value = 0.0;  // normalised; finite and within 0..1
  uint32_t id = 0;             // unique within the device
  ParamAutomation automation = ParamAutomation::Automatable;
};

// The factor between a normalised value and the value the host sees: the option count - 1
// of a choice (0 when it has no options), the step count of a stepped number, else 1.
inline double host_scale(const ParamKind& kind) {
  if (const auto* choice = std::get_if<ChoiceParam>(&kind))
    return choice->options.empty() ? 0.0 : static_cast<double>(choice->options.size() - 1);
  const auto& numeric = std::get<NumericParam>(kind);
  return numeric.step_count ? static_cast<double>(*numeric.step_count) : 1.0;
}

struct DeviceAudioPortInfo {
  std::string name;        // e.g. "Input"
  std::string short_name;  // e.g. "In": the port name the host sees
  std::size_t channel_count = 0;
  // Two attributes the framework carries without reading them.
  uint16_t attribute16 = 0;
  uint8_t attribute8 = 0;
};

struct DeviceNotePortInfo {
  std::string name;  // the port name the host sees
  std::string short_name;
};

// A port configuration offered to the device; channel counts may come from a host request.
struct AudioPortLayout {
  std::vector<DeviceAudioPortInfo> inputs;
  std::vector<DeviceAudioPortInfo> outputs;
};

// Description of a parameter-event output port. No host asks for one; a device that has
// none answers NOT_FOUND.
struct ParamEventPortInfo {
  std::string name;
};

struct DeviceActivationConfig {
  std::size_t max_frames = 0;  // the largest block the host will process
  double sample_rate = 0.0;    // hertz
  bool offline = false;        // the render mode requested for this activation is offline
};

class Tail {
 public:
  enum class Kind : uint8_t { None, Frames, Infinite };

  static Tail none() { return Tail(Kind::None, 0); }
  static Tail frames(uint32_t count) { return Tail(Kind::Frames, count); }
  static Tail infinite() { return Tail(Kind::Infinite, 0); }

  Kind kind() const { return kind_; }
  uint32_t frame_count() const { return frames_; }  // meaningful for Kind::Frames
  friend bool operator==(const Tail&, const Tail&) = default;

 private:
  Tail(Kind kind, uint32_t frames) : kind_(kind), frames_(frames) {}
  Kind kind_;
  uint32_t frames_;
};

// The device's state as the host keeps it in a project. Maps iterate in ascending id and
// ascending key byte order.
struct DevicePersistentState {
  uint32_t device_state_version = 0;
  std::map<uint32_t, double> params;  // normalised values
  std::map<std::string, std::vector<uint8_t>> custom_properties;
};

}  // namespace core_device_interface
