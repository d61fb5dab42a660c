#include "brimlet_core_device/edit_control.h"

#include <fmt/format.h>

#include <algorithm>

#include "brimlet_core_device/src/request_dispatcher.h"
#include "parameters/param_text.h"
#include "parameters/parameter_table.h"

namespace brimlet_core_device {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

BrimletEditControl::BrimletEditControl(std::shared_ptr<BrimletDeviceShared> shared)
    : shared_(std::move(shared)) {}

base::Status<PelvarError> BrimletEditControl::check_param_id(uint32_t param_id) const {
  const auto& infos = shared_->param_infos;
  const bool known = std::any_of(infos.begin(), infos.end(),
                                 [param_id](const auto& info) { return info.id == param_id; });
  if (known) return base::ok_status<PelvarError>();
  return base::err(
      PelvarError(StatusCode::InvalidArgument, fmt::format("Unknown parameter id: {}", param_id)));
}

base::Status<PelvarError> BrimletEditControl::begin_param_gesture(uint32_t param_id) {
  BASE_TRY(check_param_id(param_id));
  shared_->notify(core_device_interface::ParamGestureBegin{param_id});
  return base::ok_status<PelvarError>();
}

base::Status<PelvarError> BrimletEditControl::end_param_gesture(uint32_t param_id) {
  BASE_TRY(check_param_id(param_id));
  shared_->notify(core_device_interface::ParamGestureEnd{param_id});
  return base::ok_status<PelvarError>();
}

base::Result<core_device_interface::ParamValueSet, PelvarError> BrimletEditControl::set_param_value(
    uint32_t param_id, core_device_interface::ParamValueInput value) {
  auto row = parameters::param_index_from_id(param_id);
  if (!row.ok()) return base::err(std::move(row).error());
  double number = 0.0;
  if (const auto* text = std::get_if<std::string>(&value)) {
    auto parsed = parameters::parse_param_value(*row, *text);
    if (!parsed.ok()) return base::err(std::move(parsed).error());
    number = *parsed;
  } else {
    number = std::get<double>(value);
  }

  shared_->controls->store(*row, number);
  const double stored = shared_->controls->load(*row);
  std::string display = parameters::format_param_value(*row, stored);
  shared_->notify(core_device_interface::ParamValueChanged{display, std::nullopt, stored, param_id,
                                                          /*notify_host=*/true});
  return core_device_interface::ParamValueSet{std::move(display), stored};
}

async::Future<RequestOutcome> BrimletEditControl::handle_request(
    core_device_interface::DeviceRequest request) {
  return handle_brimlet_device_request(shared_, std::move(request));
}

}  // namespace brimlet_core_device
