// An EditControl whose requests are answered by the test: it records each request's id and
// payload and answers at once with `answer`, or, when `deferred` is set, hands the answer's
// sender to the test, which completes it later from any thread.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async/oneshot.h"
#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "core_device_interface/sync_device.h"

namespace brimlet_plugin::gui::testing {

namespace cdi = core_device_interface;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;
using Response = base::Result<cdi::DeviceResponse, PelvarError>;

class ScriptedEditControl final : public cdi::EditControl {
 public:
  std::function<Response(const cdi::DeviceRequest&)> answer = [](const cdi::DeviceRequest&) {
    return Response(base::err(PelvarError(StatusCode::Unimplemented, "no answer scripted")));
  };
  bool deferred = false;
  std::optional<async::oneshot::Sender<Response>> pending_sender;
  std::vector<std::string> sent;
  std::vector<std::any> payloads;

  base::Status<PelvarError> begin_param_gesture(uint32_t) override { return refuse(); }
  base::Result<cdi::ParamValueSet, PelvarError> set_param_value(uint32_t,
                                                                cdi::ParamValueInput) override {
    return base::err(PelvarError(StatusCode::NotFound, "unknown parameter id"));
  }
  base::Status<PelvarError> end_param_gesture(uint32_t) override { return refuse(); }

  async::Future<Response> handle_request(cdi::DeviceRequest request) override {
    sent.emplace_back(request.request_id);
    payloads.push_back(request.payload);
    if (!deferred) return async::ready(answer(request));
    auto [sender, receiver] = async::oneshot::channel<Response>();
    pending_sender.emplace(std::move(sender));
    return async::Future<Response>(
        [receiver = std::move(receiver)](async::Context& cx) mutable -> async::Poll<Response> {
          auto polled = receiver.poll(cx);
          if (polled.is_pending()) return async::kPending;
          auto value = std::move(polled).value();
          if (!value.ok()) return Response(base::err(PelvarError(StatusCode::Internal, "dropped")));
          return std::move(value).value();
        });
  }

 private:
  static base::Status<PelvarError> refuse() {
    return base::err(PelvarError(StatusCode::NotFound, "unknown parameter id"));
  }
};

// A reply of `Kind` under `id` (the kind's own name unless the test says otherwise).
template <class Kind>
Response reply(typename Kind::Reply value, std::string_view id = Kind::kName) {
  return cdi::DeviceResponse{id, std::any(std::move(value))};
}

}  // namespace brimlet_plugin::gui::testing
