// Answers the host's parameter queries from the host descriptions fixed when the plug-in
// adapter was made and from the device's realtime view and owner interface, converting
// between normalised device values and scaled host values. Main thread (value queries may
// overlap the audio thread; the device's interfaces protect themselves).
#pragma once

#include <memory>
#include <vector>

#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/params.h"
#include "zorv_core_device/param_scale_table.h"

namespace zorv_core_device {

class ParamsAdapter final : public zorv_clap_adapter::PluginParamsQuery {
 public:
  ParamsAdapter(std::vector<zorv_clap_adapter::ParamInfo> infos,
                std::shared_ptr<core_device_interface::OwnerInterface> owner,
                std::shared_ptr<core_device_interface::RealtimeView> view,
                std::shared_ptr<const ParamScaleTable> scales);

  uint32_t param_count() const override;
  // An index past the end is an invalid parameter.
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::ParamInfo> get_info(
      uint32_t index) const override;
  zorv_clap_adapter::PluginResult<double> get_value(uint32_t param_id) const override;
  zorv_clap_adapter::PluginResult<std::string> value_to_text(uint32_t param_id,
                                                             double value) const override;
  zorv_clap_adapter::PluginResult<double> text_to_value(uint32_t param_id,
                                                        std::string_view text) const override;

 private:
  std::vector<zorv_clap_adapter::ParamInfo> infos_;
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  std::shared_ptr<core_device_interface::RealtimeView> view_;
  std::shared_ptr<const ParamScaleTable> scales_;
};

}  // namespace zorv_core_device
