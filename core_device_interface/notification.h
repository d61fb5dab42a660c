// What a device reports about itself, and the sink it reports to. The sink is shared and
// callable from any thread: the device calls it on the thread on which it made the change.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace core_device_interface {

struct ParamGestureBegin {
  uint32_t param_id = 0;
};

struct ParamValueChanged {
  std::string text;                         // display text of the new value
  std::optional<std::string> second_text;
  double value = 0.0;                       // normalised
  uint32_t param_id = 0;
  bool notify_host = false;
};

struct ParamGestureEnd {
  uint32_t param_id = 0;
};

struct RestartRequested {};

struct LatencyChanged {
  uint32_t frames = 0;
};

struct CustomPropertyChanged {
  std::string key;
};

// A payload for the editor only; its encoder recognises it by its run-time type.
struct CustomEvent {
  std::shared_ptr<const std::any> payload;
};

using DeviceNotification =
    std::variant<ParamGestureBegin, ParamValueChanged, ParamGestureEnd, RestartRequested,
                 LatencyChanged, CustomPropertyChanged, CustomEvent>;

class DeviceNotificationSink {
 public:
  virtual ~DeviceNotificationSink() = default;
  // The sink owns the notification from here on.
  virtual void send(DeviceNotification notification) = 0;
};

}  // namespace core_device_interface
