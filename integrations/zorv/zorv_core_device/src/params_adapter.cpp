#include "zorv_core_device/params_adapter.h"

#include "zorv_core_device/plugin_error_mapping.h"

namespace zorv_core_device {

using zorv_clap_adapter::ParamInfo;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;

ParamsAdapter::ParamsAdapter(std::vector<ParamInfo> infos,
                             std::shared_ptr<core_device_interface::OwnerInterface> owner,
                             std::shared_ptr<core_device_interface::RealtimeView> view,
                             std::shared_ptr<const ParamScaleTable> scales)
    : infos_(std::move(infos)),
      owner_(std::move(owner)),
      view_(std::move(view)),
      scales_(std::move(scales)) {}

uint32_t ParamsAdapter::param_count() const { return static_cast<uint32_t>(infos_.size()); }

PluginResult<ParamInfo> ParamsAdapter::get_info(uint32_t index) const {
  if (index >= infos_.size()) return base::err(PluginError::invalid_parameter());
  return infos_[index];
}

PluginResult<double> ParamsAdapter::get_value(uint32_t param_id) const {
  auto value = view_->param_base_value(param_id);
  if (!value.ok()) return base::err(plugin_error_from(value.error()));
  return *value * scales_->scale(param_id);
}

PluginResult<std::string> ParamsAdapter::value_to_text(uint32_t param_id, double value) const {
  auto text = owner_->param_value_to_text(param_id, value / scales_->scale(param_id));
  if (!text.ok()) return base::err(plugin_error_from(text.error()));
  return std::move(*text);
}

PluginResult<double> ParamsAdapter::text_to_value(uint32_t param_id, std::string_view text) const {
  auto value = owner_->text_to_param_value(param_id, text);
  if (!value.ok()) return base::err(plugin_error_from(value.error()));
  return *value * scales_->scale(param_id);
}

}  // namespace zorv_core_device
