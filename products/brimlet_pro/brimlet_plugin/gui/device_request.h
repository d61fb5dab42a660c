// One typed request to the device from the editor side: the kind's envelope goes to
// EditControl::handle_request, a device error comes back unchanged, and the answer is checked
// against the kind (its id, then its payload type) before its value is taken out. Nothing
// is sent before the first poll; the device may complete the answer on another thread.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "async/future.h"
#include "base/result.h"
#include "brimlet_core_device/request_envelope.h"
#include "brimlet_core_device/request_kinds.h"
#include "core_device_interface/sync_device.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_plugin::gui {

template <class Kind>
using DeviceReply = base::Result<typename Kind::Reply, pelvar_error::PelvarError>;

template <class Kind>
async::Future<DeviceReply<Kind>> send_device_request(
    std::shared_ptr<core_device_interface::EditControl> edit, typename Kind::Payload payload) {
  using Response =
      base::Result<core_device_interface::DeviceResponse, pelvar_error::PelvarError>;
  return async::Future<DeviceReply<Kind>>(
      [edit = std::move(edit), payload = std::optional(std::move(payload)),
       pending = async::Future<Response>()](async::Context& cx) mutable
          -> async::Poll<DeviceReply<Kind>> {
        if (payload) {
          pending = edit->handle_request(
              brimlet_core_device::requests::into_device_request<Kind>(std::move(*payload)));
          payload.reset();
        }
        async::Poll<Response> polled = pending.poll(cx);
        if (polled.is_pending()) return async::kPending;
        Response response = std::move(polled).value();
        if (!response.ok()) return DeviceReply<Kind>(base::err(std::move(response).error()));
        return brimlet_core_device::requests::from_device_response<Kind>(
            std::move(response).value());
      });
}

}  // namespace brimlet_plugin::gui
