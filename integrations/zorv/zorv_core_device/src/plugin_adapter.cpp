#include "zorv_core_device/plugin_adapter.h"

#include <cmath>
#include <optional>

#include "pelvar_audio_buffer/audio_port_buffer_resource.h"
#include "zorv_core_device/plugin_error_mapping.h"
#include "zorv_core_device/processor_adapter.h"
#include "zorv_log/log.h"

namespace zorv_core_device {
namespace {

namespace cdi = core_device_interface;
using zorv_clap_adapter::ActivationConfig;
using zorv_clap_adapter::ActivationResult;
using zorv_clap_adapter::ParamInfo;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::RenderMode;

constexpr const char* kTarget = "zorv_core_device::plugin_adapter";

bool is_stepped(const cdi::ParamKind& kind) {
  if (std::holds_alternative<cdi::ChoiceParam>(kind)) return true;
  return std::get<cdi::NumericParam>(kind).step_count.has_value();
}

ParamInfo host_param_info(const cdi::DeviceParamInfo& param) {
  const double scale = cdi::host_scale(param.kind);
  const bool stepped = is_stepped(param.kind);
  ParamInfo info;
  info.id = param.id;
  info.name = param.name;
  info.min_value = 0.0;
  info.max_value = scale;
  info.default_value = param.default_value * scale;
  info.flags.stepped = stepped;
  info.flags.enumeration = std::holds_alternative<cdi::ChoiceParam>(param.kind);
  switch (param.automation) {
    case cdi::ParamAutomation::ReadOnly:
      info.flags.read_only = true;
      break;
    case cdi::ParamAutomation::NotAutomatable:
      break;
    case cdi::ParamAutomation::Automatable:
      info.flags.automatable = true;
      break;
    case cdi::ParamAutomation::Modulatable:
      info.flags.automatable = true;
      info.flags.modulatable = !stepped;
      break;
    case cdi::ParamAutomation::Bypass:
      info.flags.bypass = true;
      info.flags.automatable = true;
      break;
  }
  return info;
}

std::vector<std::size_t> channel_counts(const cdi::RealtimeView& view,
                                        cdi::PortDirection direction) {
  std::vector<std::size_t> counts;
  const uint32_t ports = view.audio_port_count(direction);
  for (uint32_t i = 0; i < ports; ++i)
    if (const auto channels = view.audio_port_channel_count(i, direction))
      counts.push_back(*channels);
  return counts;
}

}  // namespace

PluginResult<std::unique_ptr<CoreDevicePluginAdapter>> CoreDevicePluginAdapter::create(
    std::unique_ptr<cdi::Device> device, const CoreDevicePluginAdapterConfig& config) {
  std::unique_ptr<CoreDevicePluginAdapter> adapter(new CoreDevicePluginAdapter());
  adapter->device_ = std::make_shared<DeviceMutex>(std::move(device));

  std::shared_ptr<cdi::OwnerInterface> owner;
  std::shared_ptr<cdi::RenderControl> render_control;
  {
    auto locked = lock_device(*adapter->device_);
    if (!*locked) return base::err(PluginError::invalid_state());
    owner = (*locked)->owner_interface();
    adapter->view_ = (*locked)->realtime_view();
    render_control = (*locked)->render_control();
  }
  if (!owner || !adapter->view_) return base::err(PluginError::invalid_state());
  adapter->sink_ = config.runtime.host_notification_sink;
  adapter->format_is_not_vst3_ = config.runtime.format_is_not_vst3;

  auto params = owner->list_param_info();
  if (!params.ok()) return base::err(plugin_error_from(params.error()));
  if (adapter->view_->param_count() != params->size())
    return base::err(PluginError::invalid_state());

  std::vector<ParamInfo> infos;
  infos.reserve(params->size());
  for (const cdi::DeviceParamInfo& param : *params) {
    if (!std::isfinite(param.default_value) || param.default_value < 0.0 ||
        param.default_value > 1.0)
      return base::err(PluginError::invalid_state());
    infos.push_back(host_param_info(param));
  }

  adapter->scales_ = std::make_shared<const ParamScaleTable>(*params);
  adapter->sink_->init_param_scales(adapter->scales_);

  const DummyPorts dummy = decide_dummy_ports(*adapter->view_);

  adapter->params_ =
      std::make_shared<ParamsAdapter>(std::move(infos), owner, adapter->view_, adapter->scales_);
  adapter->audio_ports_ = std::make_shared<AudioPortsAdapter>(owner, adapter->view_, dummy);
  adapter->configurable_audio_ports_ =
      std::make_shared<ConfigurableAudioPortsAdapter>(adapter->device_, owner, adapter->view_);
  adapter->note_ports_ = std::make_shared<NotePortsAdapter>(owner, adapter->view_);
  adapter->latency_ = std::make_shared<LatencyAdapter>(adapter->sink_->latency_cell());
  adapter->tail_ = std::make_shared<TailAdapter>(adapter->view_);
  adapter->render_mode_ = std::make_shared<RenderModeState>();
  adapter->render_ = std::make_shared<RenderAdapter>(adapter->render_mode_, render_control);
  adapter->state_ = std::make_shared<PersistentStateAdapter>(adapter->device_, owner);
  adapter->gui_ = config.gui;
  adapter->keep_alive_ = config.keep_alive;
  return adapter;
}

std::unique_ptr<zorv_clap_adapter::InactiveProcessor>
CoreDevicePluginAdapter::make_inactive_processor() {
  std::shared_ptr<cdi::OwnerInterface> owner;
  {
    auto locked = lock_device(*device_);
    owner = (*locked)->owner_interface();
  }
  return std::make_unique<InactiveProcessorAdapter>(std::move(owner), sink_->param_output_queue(),
                                                    scales_);
}

PluginResult<std::unique_ptr<zorv_clap_adapter::InactiveProcessor>>
CoreDevicePluginAdapter::initialize_processor() {
  return make_inactive_processor();
}

PluginResult<ActivationResult> CoreDevicePluginAdapter::activate(
    const ActivationConfig& config,
    std::unique_ptr<zorv_clap_adapter::InactiveProcessor> processor) {
  const std::vector<std::size_t> inputs = channel_counts(*view_, cdi::PortDirection::Input);
  const std::vector<std::size_t> outputs = channel_counts(*view_, cdi::PortDirection::Output);

  std::optional<base::PoisonGuard<RenderModeRecord>> render = lock_render_mode(*render_mode_);
  const bool offline = (*render)->requested_mode == RenderMode::Offline;
  std::optional<DeviceGuard> device = lock_device(*device_);

  cdi::DeviceActivationConfig device_config;
  device_config.max_frames = config.max_frames;
  device_config.sample_rate = config.sample_rate;
  device_config.offline = offline;
  auto activation = (**device)->activate(device_config);
  if (!activation.ok()) {
    device.reset();
    render.reset();
    return base::err(plugin_error_from(activation.error()));
  }
  (*render)->active = true;
  (*render)->active_mode = (*render)->requested_mode;
  render.reset();
  device.reset();

  ProcessorAdapterParts parts;
  parts.processor = std::move(activation->processor);
  parts.queue = sink_->param_output_queue();
  parts.scales = scales_;
  parts.host_tail = config.host_tail;
  parts.buffers = std::make_unique<pelvar_audio_buffer::AudioPortBufferResource>(inputs, outputs,
                                                                                 config.max_frames);
  parts.bar_number_usable = format_is_not_vst3_;
  parts.offline = offline;

  ActivationResult result;
  result.processor = std::make_unique<ProcessorAdapter>(std::move(parts));
  const uint32_t previous =
      sink_->latency_cell()->exchange(activation->latency_frames, std::memory_order_acq_rel);
  result.latency_changed = previous != activation->latency_frames;
  processor.reset();
  return result;
}

PluginResult<std::unique_ptr<zorv_clap_adapter::InactiveProcessor>>
CoreDevicePluginAdapter::deactivate(std::unique_ptr<zorv_clap_adapter::ActiveProcessor> processor) {
  ProcessorAdapter* adapter =
      processor ? processor->as_any().downcast<ProcessorAdapter>() : nullptr;
  if (adapter == nullptr) return base::err(PluginError::invalid_state());

  {
    auto device = lock_device(*device_);
    auto returned = (*device)->deactivate(adapter->take_processor());
    if (!returned.ok()) ZLOG_ERROR(kTarget, "device deactivate failed: {}", returned.error());
  }
  // The processor now belongs to the device whether or not it could dispose of it, so the
  // instance is inactive either way; staying "active" here would refuse every later
  // activation. Taken after the device lock is released, never inside it (lock order in
  // render_mode_state.h).
  lock_render_mode(*render_mode_)->active = false;
  processor.reset();
  return make_inactive_processor();
}

void CoreDevicePluginAdapter::destroy() {
  auto device = lock_device(*device_);
  if (*device) (*device)->prepare_to_delete();
}

}  // namespace zorv_core_device
