// Putting a request kind's payload into the framework's request envelope and taking it out, and
// the same for its reply. The device decodes requests and builds replies; the editor's command
// layer builds requests and decodes replies. Pure functions of their inputs; any thread.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

#include <fmt/format.h>

#include "base/result.h"
#include "core_device_interface/device_request.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device::requests {

// The kind's name, its payload in the envelope and the identity of the reply it expects.
template <class Kind>
core_device_interface::DeviceRequest into_device_request(typename Kind::Payload payload) {
  return core_device_interface::DeviceRequest{Kind::kName, std::any(std::move(payload)),
                                              typeid(typename Kind::Reply)};
}

namespace detail {
// The value moved out of the cell, or none when the cell holds another type; the cell (and
// whatever it still holds) is released either way, here, once.
template <class T>
std::optional<T> take(std::any cell) {
  T* value = std::any_cast<T>(&cell);
  if (value == nullptr) return std::nullopt;
  return std::move(*value);
}

inline pelvar_error::PelvarError internal(std::string message) {
  return pelvar_error::PelvarError(pelvar_error::StatusCode::Internal, std::move(message));
}
}  // namespace detail

// Checks the name, then the expected reply type, then the payload type, and moves the payload
// out. The request is consumed either way: a refused payload is destroyed here, once.
template <class Kind>
base::Result<typename Kind::Payload, pelvar_error::PelvarError> from_device_request(
    core_device_interface::DeviceRequest request) {
  std::any cell = std::move(request.payload);
  if (request.request_id != Kind::kName) {
    cell.reset();
    return base::err(detail::internal(fmt::format("Unexpected request id: expected {}, got {}",
                                                  Kind::kName, request.request_id)));
  }
  if (request.response_type != std::type_index(typeid(typename Kind::Reply))) {
    cell.reset();
    return base::err(
        detail::internal(fmt::format("Unexpected response type requested for {}", Kind::kName)));
  }
  auto payload = detail::take<typename Kind::Payload>(std::move(cell));
  if (!payload) {
    return base::err(
        detail::internal(fmt::format("Unexpected request payload for {}", Kind::kName)));
  }
  return std::move(*payload);
}

// The reply in a new cell under the kind's name; cannot fail.
template <class Kind>
core_device_interface::DeviceResponse into_device_response(typename Kind::Reply reply) {
  return core_device_interface::DeviceResponse{Kind::kName, std::any(std::move(reply))};
}

// Checks the reply's name and type against the kind that was sent, and moves the value out.
template <class Kind>
base::Result<typename Kind::Reply, pelvar_error::PelvarError> from_device_response(
    core_device_interface::DeviceResponse response) {
  std::any cell = std::move(response.payload);
  if (response.request_id != Kind::kName) {
    cell.reset();
    return base::err(detail::internal(fmt::format(
        "Unexpected response request id: expected {}, got {}", Kind::kName, response.request_id)));
  }
  auto reply = detail::take<typename Kind::Reply>(std::move(cell));
  if (!reply) {
    return base::err(
        detail::internal(fmt::format("Unexpected response payload for {}", Kind::kName)));
  }
  return std::move(*reply);
}

}  // namespace brimlet_core_device::requests
