// Queries about a device that are lock-free and allocation-free, so that any thread (the
// audio thread included) may ask them while the device is locked elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "core_device_interface/records.h"
#include "pelvar_error/pelvar_error.h"

namespace core_device_interface {

class RealtimeView {
 public:
  virtual ~RealtimeView() = default;

  virtual uint32_t audio_port_count(PortDirection direction) const = 0;
  // None for a port that does not exist.
  virtual std::optional<std::size_t> audio_port_channel_count(uint32_t port_index,
                                                              PortDirection direction) const = 0;
  virtual uint32_t note_port_count(PortDirection direction) const = 0;
  // Equals the length of OwnerInterface::list_param_info.
  virtual uint32_t param_count() const = 0;
  // The current normalised value.
  virtual base::Result<double, pelvar_error::RealtimeError> param_base_value(
      uint32_t param_id) const = 0;
  virtual Tail tail() const = 0;
};

}  // namespace core_device_interface
