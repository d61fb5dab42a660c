// Test helper: one typed request sent through a new edit control of a fixture device and run
// to its end on this thread, its reply taken out as the kind's reply type.
#pragma once

#include <utility>

#include "async/local_executor.h"
#include "brimlet_core_device/request_envelope.h"
#include "device_fixture.h"

namespace brimlet_core_device::fixtures {

template <class Kind>
base::Result<typename Kind::Reply, pelvar_error::PelvarError> send_request(
    const DeviceTest::Built& built, typename Kind::Payload payload = {}) {
  auto future = built.device->edit_control()->handle_request(
      requests::into_device_request<Kind>(std::move(payload)));
  auto outcome = async::block_on(std::move(future));
  if (!outcome.ok()) return base::err(std::move(outcome).error());
  return requests::from_device_response<Kind>(std::move(*outcome));
}

}  // namespace brimlet_core_device::fixtures
