// The body of every request future the edit control hands out: picks the kind by the request's
// name, decodes the payload, runs the kind's handler on the device state and answers with the
// kind's reply or the handler's error, unchanged. Polled by one task at a time on the thread the
// editor side chooses; file and launch work waits on the worker pool without blocking it.
#pragma once

#include <memory>

#include "async/future.h"
#include "base/result.h"
#include "brimlet_core_device/device_shared.h"
#include "core_device_interface/device_request.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device {

using RequestOutcome =
    base::Result<core_device_interface::DeviceResponse, pelvar_error::PelvarError>;

// Nothing runs before the first poll. The future holds its own share of the device state, so
// it stays valid after the edit control and the device are gone. Dropping it releases what it
// still owns: the request's payload, or the pending operation or job handle (a job already
// running finishes on its worker and its outcome is discarded).
async::Future<RequestOutcome> handle_brimlet_device_request(
    std::shared_ptr<BrimletDeviceShared> shared, core_device_interface::DeviceRequest request);

}  // namespace brimlet_core_device
