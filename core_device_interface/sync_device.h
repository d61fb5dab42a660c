// The device object and its main-thread interfaces. The plug-in adapter owns the device
// behind one lock and calls every Device operation on the host's main thread with that lock
// held; OwnerInterface and EditControl are called without it, and the device serialises
// them against its own state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "async/future.h"
#include "base/result.h"
#include "core_device_interface/device_request.h"
#include "core_device_interface/processor.h"
#include "core_device_interface/realtime_view.h"
#include "core_device_interface/records.h"
#include "pelvar_error/pelvar_error.h"

namespace core_device_interface {

using pelvar_error::PelvarError;

// The answer of a write through the edit control: what is now in effect, which may differ
// from what was asked.
struct ParamValueSet {
  std::string text;
  double value = 0.0;  // normalised
};

// A new value as a normalised number, or as display text for the device to parse.
using ParamValueInput = std::variant<double, std::string>;

// The editor's write path into the device. Shared by the GUI side; main thread.
class EditControl {
 public:
  virtual ~EditControl() = default;

  // An unknown id is an error.
  virtual base::Status<PelvarError> begin_param_gesture(uint32_t param_id) = 0;
  virtual base::Result<ParamValueSet, PelvarError> set_param_value(uint32_t param_id,
                                                                   ParamValueInput value) = 0;
  virtual base::Status<PelvarError> end_param_gesture(uint32_t param_id) = 0;
  // Nothing runs until the future is polled; it may complete on another thread.
  virtual async::Future<base::Result<DeviceResponse, PelvarError>> handle_request(
      DeviceRequest request) = 0;
};

// The device's answers to the plug-in adapter. Main thread, except apply_param_input, which
// the inactive processor calls from the host's parameter flush.
class OwnerInterface {
 public:
  virtual ~OwnerInterface() = default;

  virtual base::Result<ParamEventPortInfo, PelvarError> param_event_output_port_info(
      uint32_t port_index) const = 0;
  // In the device's parameter order.
  virtual base::Result<std::vector<DeviceParamInfo>, PelvarError> list_param_info() const = 0;
  virtual base::Result<DeviceAudioPortInfo, PelvarError> audio_port_info(
      uint32_t port_index, PortDirection direction) const = 0;
  // None when the device has no description for that index.
  virtual base::Result<std::optional<DeviceNotePortInfo>, PelvarError> note_port_info(
      uint32_t port_index, PortDirection direction) const = 0;
  virtual base::Result<std::string, PelvarError> param_value_to_text(uint32_t param_id,
                                                                     double value) const = 0;
  virtual base::Result<double, PelvarError> text_to_param_value(uint32_t param_id,
                                                               std::string_view text) const = 0;
  // A host parameter change while no processor exists.
  virtual base::Status<PelvarError> apply_param_input(uint32_t param_id, double value) = 0;
  virtual base::Result<DevicePersistentState, PelvarError> save_state() const = 0;
};

// Optional; asked on the main thread without the device lock.
class RenderControl {
 public:
  virtual ~RenderControl() = default;
  virtual bool has_hard_realtime_requirement() const = 0;
};

// The success of Device::activate.
struct DeviceActivation {
  std::unique_ptr<Processor> processor;
  uint32_t latency_frames = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  virtual std::shared_ptr<RealtimeView> realtime_view() = 0;
  virtual std::shared_ptr<OwnerInterface> owner_interface() = 0;
  // A new handle on each call.
  virtual std::shared_ptr<EditControl> edit_control() = 0;
  // Null when the device has none.
  virtual std::shared_ptr<RenderControl> render_control() = 0;
  // Builds the processor for this sample rate and block size; none exists before.
  virtual base::Result<DeviceActivation, PelvarError> activate(
      const DeviceActivationConfig& config) = 0;
  // Takes the processor back and disposes of it.
  virtual base::Status<PelvarError> deactivate(std::unique_ptr<Processor> processor) = 0;
  // The last call before the device is dropped.
  virtual void prepare_to_delete() = 0;
  virtual base::Status<PelvarError> load_state(DevicePersistentState state) = 0;
  virtual bool can_apply_audio_port_layout(const AudioPortLayout& layout) = 0;
  virtual base::Status<PelvarError> apply_audio_port_layout(const AudioPortLayout& layout) = 0;
};

}  // namespace core_device_interface
