// The byte string a host keeps in its project for one instance: a compact JSON envelope
// around the device's persisted state, with every parameter value stored as the exact bit
// pattern of its double. Also reads the envelope's older form. Main thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "core_device_interface/records.h"

namespace zorv_core_device {

inline constexpr uint32_t kStateEnvelopeFormatVersion = 1;

// Why a byte string is not a state this framework can restore; the host sees an invalid
// state either way. `reason` is for diagnostics only.
struct StateEnvelopeError {
  std::string reason;
};

// {"format_version":1,"device_state_version":V,"params":[{"param_id":I,"value_bits":B},…],
//  "custom_properties":{"KEY":[b,…],…}} without white space, ids and keys ascending.
std::vector<uint8_t> encode_state_envelope(const core_device_interface::DevicePersistentState& state);

// The state exactly as stored (NaN payloads, infinities and -0.0 included). The current form
// is tried first; the older one only when the current one does not read at all, never when
// it reads with another format number. The text is read without building a document, so a
// decoding needs little more memory than the bytes it gives, taken or refused.
base::Result<core_device_interface::DevicePersistentState, StateEnvelopeError>
decode_state_envelope(std::span<const uint8_t> bytes);

}  // namespace zorv_core_device
