// Phase mode, oversampling and clip-bounds changes on the shared record, and the latency
// re-check that follows each of them.
#include <fmt/format.h>

#include "brimlet_core_device/device_latency.h"
#include "brimlet_core_device/device_shared.h"

namespace brimlet_core_device {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

PhaseModeState BrimletDeviceShared::phase_mode_state() const {
  return PhaseModeState{command_value(controls->phase_mode()), phase_mode_options()};
}

base::Result<bool, PelvarError> BrimletDeviceShared::apply_phase_mode(std::string_view text) {
  auto mode = parse_phase_mode(text);
  if (!mode.ok()) return base::err(std::move(mode).error());
  const PhaseMode old = controls->phase_mode();
  controls->set_phase_mode(*mode);
  return old != *mode;
}

base::Result<PhaseModeState, PelvarError> BrimletDeviceShared::set_phase_mode(
    std::string_view text) {
  const uint32_t latency_before = settings_latency();
  auto changed = apply_phase_mode(text);
  if (!changed.ok()) return base::err(std::move(changed).error());
  if (*changed) {
    notify(core_device_interface::CustomPropertyChanged{"brimlet.phase-mode"});
    recheck_latency(latency_before);
  }
  return phase_mode_state();
}

base::Result<bool, PelvarError> BrimletDeviceShared::apply_oversampling_settings(
    const OversamplingSettings& s) {
  const OversamplingSettings old = read_oversampling_settings(*controls);
  BASE_TRY(check_oversampling_settings(s));
  controls->set_custom_factor(s.custom_factor);
  controls->set_filter_order(s.filter_order);
  controls->set_oversampling_mode(static_cast<OversamplingMode>(s.mode));
  controls->set_adaa_enabled(s.adaa_enabled);
  controls->set_strict_ceiling(s.strict_ceiling);
  return !(old == s);
}

OversamplingEditState BrimletDeviceShared::oversampling_edit_state() const {
  return OversamplingEditState{oversampling_state(*controls), oversampling_metadata()};
}

base::Status<PelvarError> BrimletDeviceShared::set_oversampling(
    const SetOversamplingPayload& payload) {
  const OversamplingSettings stored = read_oversampling_settings(*controls);
  OversamplingSettings next = stored;

  auto mode = parse_oversampling_mode(payload.mode);
  if (!mode.ok()) return base::err(std::move(mode).error());
  next.mode = *mode;
  if (payload.custom_factor) {
    auto factor = parse_custom_factor(*payload.custom_factor);
    if (!factor.ok()) return base::err(std::move(factor).error());
    next.custom_factor = *factor;
  }
  if (payload.filter_order) {
    auto order = parse_filter_order(*payload.filter_order);
    if (!order.ok()) return base::err(std::move(order).error());
    next.filter_order = *order;
  }
  if (payload.adaa_enabled) next.adaa_enabled = *payload.adaa_enabled;
  if (payload.strict_ceiling) {
    auto ceiling = strict_ceiling_from_command_value(*payload.strict_ceiling);
    if (!ceiling) {
      return base::err(PelvarError(
          StatusCode::InvalidArgument,
          fmt::format("Unknown strict ceiling mode: {}", *payload.strict_ceiling)));
    }
    next.strict_ceiling = *ceiling;
  }

  const uint32_t latency_before = settings_latency();
  auto changed = apply_oversampling_settings(next);
  if (!changed.ok()) return base::err(std::move(changed).error());
  if (*changed) {
    notify(core_device_interface::CustomPropertyChanged{"brimlet.oversampling"});
    recheck_latency(latency_before);
  }
  return base::ok_status<PelvarError>();
}

ClipBoundsLinkState BrimletDeviceShared::clip_bounds_link_state() const {
  return ClipBoundsLinkState{clip_bounds_linked.load()};
}

bool BrimletDeviceShared::set_clip_bounds_link(bool linked) {
  const bool old = clip_bounds_linked.exchange(linked);
  if (old != linked) notify(core_device_interface::CustomPropertyChanged{"brimlet.clip-bounds-link"});
  return clip_bounds_linked.load();
}

uint32_t BrimletDeviceShared::settings_latency() const {
  return brimlet_core_device::settings_latency(*controls, sample_rate.load());
}

void BrimletDeviceShared::recheck_latency(uint32_t latency_before) {
  const uint32_t now = settings_latency();
  if (now == latency_before) return;
  notify(core_device_interface::LatencyChanged{now});
  if (has_activated.load()) {
    notify(core_device_interface::CustomEvent{
        std::make_shared<const std::any>(LatencyChangedMarker{})});
  }
}

}  // namespace brimlet_core_device
