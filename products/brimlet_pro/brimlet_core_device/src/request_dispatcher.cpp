#include "brimlet_core_device/src/request_dispatcher.h"

#include <fmt/format.h>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "brimlet_core_device/launch_jobs.h"
#include "brimlet_core_device/request_envelope.h"
#include "brimlet_core_device/request_kinds.h"
#include "brimlet_core_device/src/guide_check.h"
#include "brimlet_core_device/src/job_future.h"
#include "brimlet_core_device/src/shared_run.h"
#include "quorvane_help_document/page_language.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using core_device_interface::DeviceRequest;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;
using Shared = std::shared_ptr<BrimletDeviceShared>;

template <class T>
using Answer = base::Result<T, PelvarError>;
template <class T>
using Pending = async::Future<Answer<T>>;

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<async::Future<T>> : std::true_type {};

Answer<rq::EmptyReply> done() { return rq::EmptyReply{}; }

// The request answers nothing once the job succeeded.
Pending<rq::EmptyReply> as_empty_reply(Pending<base::Unit> job) {
  return async::map(std::move(job), [](Answer<base::Unit> r) -> Answer<rq::EmptyReply> {
    if (!r.ok()) return base::err(std::move(r).error());
    return rq::EmptyReply{};
  });
}

// A launch job: `work` runs on the worker pool with its own copies, also when the request is
// dropped first.
template <class F>
Pending<rq::EmptyReply> launch_job(F work) {
  return as_empty_reply(job_future(std::move(work)));
}

// --- One handler per kind: an answer now (inline), or a future the request waits for.

Pending<presets::PresetCatalog> handle(rq::ListPresets, const Shared& s,
                                       rq::ListPresets::Payload&&) {
  return list_presets(s);
}
Answer<ActivePresetState> handle(rq::GetActivePreset, const Shared& s,
                                 rq::GetActivePreset::Payload&&) {
  return s->active_preset_state();
}
Answer<ActivePresetChange> as_change(Answer<ActivePresetState> active) {
  if (!active.ok()) return base::err(std::move(active).error());
  return ActivePresetChange{std::move(*active)};
}
Answer<ActivePresetChange> handle(rq::ApplyPreset, const Shared& s, rq::ApplyPreset::Payload&& p) {
  return as_change(apply_preset(s, p.preset_id));
}
Answer<ActivePresetChange> handle(rq::StepActivePreset, const Shared& s,
                                  rq::StepActivePreset::Payload&& p) {
  return as_change(step_active_preset(s, p.step));
}
Pending<PresetLibraryState> handle(rq::SaveUserPreset, const Shared& s,
                                   rq::SaveUserPreset::Payload&& p) {
  return save_user_preset(s, std::move(p.name));
}
Pending<PresetLibraryState> handle(rq::OverwriteUserPreset, const Shared& s,
                                   rq::OverwriteUserPreset::Payload&& p) {
  return overwrite_user_preset(s, std::move(p.preset_id));
}
Pending<PresetLibraryState> handle(rq::RenameUserPreset, const Shared& s,
                                   rq::RenameUserPreset::Payload&& p) {
  return rename_user_preset(s, std::move(p.preset_id), std::move(p.name));
}
Pending<PresetLibraryState> handle(rq::DeleteUserPreset, const Shared& s,
                                   rq::DeleteUserPreset::Payload&& p) {
  return delete_user_preset(s, std::move(p.preset_id));
}

Answer<PhaseModeState> handle(rq::GetPhaseMode, const Shared& s, rq::GetPhaseMode::Payload&&) {
  return s->phase_mode_state();
}
Answer<PhaseModeState> handle(rq::SetPhaseMode, const Shared& s, rq::SetPhaseMode::Payload&& p) {
  return s->set_phase_mode(p.phase_mode);
}
Answer<OversamplingEditState> handle(rq::GetOversampling, const Shared& s,
                                     rq::GetOversampling::Payload&&) {
  return s->oversampling_edit_state();
}
Answer<OversamplingEditState> handle(rq::SetOversampling, const Shared& s,
                                     rq::SetOversampling::Payload&& p) {
  BASE_TRY(s->set_oversampling(p));
  return s->oversampling_edit_state();
}
Answer<ClipBoundsLinkState> handle(rq::GetClipBoundsLink, const Shared& s,
                                   rq::GetClipBoundsLink::Payload&&) {
  return s->clip_bounds_link_state();
}
Answer<ClipBoundsLinkState> handle(rq::SetClipBoundsLink, const Shared& s,
                                   rq::SetClipBoundsLink::Payload&& p) {
  return ClipBoundsLinkState{s->set_clip_bounds_link(p.linked)};
}

Pending<MonitorState> handle(rq::GetMonitor, const Shared& s, rq::GetMonitor::Payload&&) {
  return get_monitor(s);
}
Answer<MonitorState> handle(rq::SetMonitorMode, const Shared& s, rq::SetMonitorMode::Payload&& p) {
  return set_monitor_mode(*s, p.mode);
}
Pending<MonitorState> handle(rq::SetMonitorLoudnessMatch, const Shared& s,
                             rq::SetMonitorLoudnessMatch::Payload&& p) {
  return set_monitor_loudness_match(s, p.enabled);
}

Pending<LanguageSettingsState> handle(rq::GetLanguageSettings, const Shared&,
                                      rq::GetLanguageSettings::Payload&&) {
  return get_language_settings();
}
Pending<LanguageSettingsState> handle(rq::SetLanguageSettings, const Shared& s,
                                      rq::SetLanguageSettings::Payload&& p) {
  return set_language_settings(*s, std::move(p.language));
}
Pending<DiagnosticSettingsState> handle(rq::GetDiagnosticSettings, const Shared& s,
                                        rq::GetDiagnosticSettings::Payload&&) {
  return get_diagnostic_settings(s);
}
Pending<DiagnosticSettingsState> handle(rq::SetDiagnosticSettings, const Shared& s,
                                        rq::SetDiagnosticSettings::Payload&& p) {
  return set_diagnostic_settings(s, p.crash_reporting_consent);
}
Pending<PresetChangeSnapAdjustState> handle(rq::GetPresetChangeSnapAdjust, const Shared&,
                                            rq::GetPresetChangeSnapAdjust::Payload&&) {
  return get_preset_change_snap_adjust();
}
Pending<PresetChangeSnapAdjustState> handle(rq::SetPresetChangeSnapAdjustSettings, const Shared& s,
                                            rq::SetPresetChangeSnapAdjustSettings::Payload&& p) {
  return set_preset_change_snap_adjust(*s, p.preset_change_snap_adjust_enabled);
}
Pending<settings::BrimletFrameRate> handle(rq::GetFrameRate, const Shared&,
                                           rq::GetFrameRate::Payload&&) {
  return get_frame_rate();
}
Pending<settings::BrimletFrameRate> handle(rq::SetFrameRate, const Shared& s,
                                           rq::SetFrameRate::Payload&& p) {
  return set_frame_rate(*s, p.frame_rate);
}
Pending<settings::BrimletHoverHelp> handle(rq::GetHoverHelp, const Shared&,
                                           rq::GetHoverHelp::Payload&&) {
  return get_hover_help();
}
Pending<settings::BrimletHoverHelp> handle(rq::SetHoverHelp, const Shared& s,
                                           rq::SetHoverHelp::Payload&& p) {
  return set_hover_help(*s, p.hover_help);
}
// The project's meter scale, which the device holds: no file work.
Answer<settings::BrimletMeterScale> handle(rq::GetMeterScale, const Shared& s,
                                           rq::GetMeterScale::Payload&&) {
  return s->read_meter_scale();
}
Pending<settings::BrimletMeterScale> handle(rq::SetMeterScale, const Shared& s,
                                            rq::SetMeterScale::Payload&& p) {
  return set_meter_scale(s, p.meter_scale);
}
Pending<rq::GetLoudnessReference::Reply> handle(rq::GetLoudnessReference, const Shared&,
                                                rq::GetLoudnessReference::Payload&&) {
  return get_loudness_reference();
}
Pending<rq::SetLoudnessReference::Reply> handle(rq::SetLoudnessReference, const Shared& s,
                                                rq::SetLoudnessReference::Payload&& p) {
  return set_loudness_reference(*s, p.loudness_reference);
}

Answer<telemetry::TelemetrySnapshot> handle(rq::GetTelemetry, const Shared& s,
                                            rq::GetTelemetry::Payload&& p) {
  return s->telemetry->snapshot(p.after_seq);
}
Answer<rq::EmptyReply> handle(rq::SetTelemetryVisible, const Shared& s,
                              rq::SetTelemetryVisible::Payload&& p) {
  s->telemetry->set_collection(p.visible);
  return done();
}
Answer<rq::EmptyReply> handle(rq::ResetTelemetryMaxima, const Shared& s,
                              rq::ResetTelemetryMaxima::Payload&&) {
  s->telemetry->reset_meters();
  return done();
}
Answer<rq::EmptyReply> handle(rq::ResetIntegratedLoudness, const Shared& s,
                              rq::ResetIntegratedLoudness::Payload&&) {
  s->telemetry->request_loudness_reset();
  return done();
}

Pending<rq::SupportFileCreated> handle(rq::GenerateSupportFile, const Shared& s,
                                       rq::GenerateSupportFile::Payload&&) {
  // One archive at a time in the process (each one empties the same folder); a request made
  // while one is being made is answered with that one's outcome.
  static SharedRun<std::string> support_file;
  return async::map(
      support_file.join([launcher = s->services.launcher, instance = s->diagnostics_instance]()
                            -> SharedRun<std::string>::Outcome {
        auto archive = generate_support_file(*launcher, instance);
        if (!archive.ok()) return base::err(std::move(archive).error());
        return archive->string();
      }),
      [](SharedRun<std::string>::Outcome r) -> Answer<rq::SupportFileCreated> {
        if (!r.ok()) return base::err(std::move(r).error());
        return rq::SupportFileCreated{std::move(r).value()};
      });
}
Pending<rq::EmptyReply> handle(rq::OpenProductPage, const Shared& s,
                               rq::OpenProductPage::Payload&&) {
  return launch_job([launcher = s->services.launcher, address = s->services.product_page_url] {
    return open_product_page(*launcher, address);
  });
}
// Every locale has a page; the section is checked before any job is queued. The request runs
// on its guide's queue and takes the guide from a check that ended after it arrived, or checks
// it itself; like every job on a queue it runs also when the request was dropped first.
Pending<rq::EmptyReply> handle(rq::OpenHelpDocument, const Shared& s,
                               rq::OpenHelpDocument::Payload&& p) {
  const std::string_view page = quorvane_help_document::file_name(p.locale);
  auto section = quorvane_help_document::parse_section(
      p.section ? std::optional<std::string_view>(*p.section) : std::nullopt);
  if (!section.ok())
    return async::ready(Answer<rq::EmptyReply>(base::err(std::move(section).error())));
  return as_empty_reply(pelvar_worker_pool::start_at_first_poll(
      [check = GuideCheck::of(*s->services.help_document), launcher = s->services.launcher,
       document = s->services.help_document, page, section = std::move(*section)] {
        const uint64_t ticket = check->ticket();
        return check->queue()->spawn([=] {
          return open_help_document(*launcher, *document, check->folder(ticket), page, section);
        });
      }));
}

// The request future: not started (holds the request) → finished, or → waiting for the one
// operation or job the kind's handler gave → finished.
class RequestFuture {
 public:
  RequestFuture(Shared shared, DeviceRequest request)
      : shared_(std::move(shared)), request_(std::move(request)) {}

  async::Poll<RequestOutcome> poll(async::Context& cx) {
    if (!request_) return pending_.poll(cx);
    DeviceRequest request = std::move(*request_);
    request_.reset();
    std::optional<async::Poll<RequestOutcome>> started;
    start_any(request, cx, started, static_cast<rq::BrimletRequestKinds*>(nullptr));
    if (started) return std::move(*started);
    // The name is none of the kinds: the payload is released here and no handler runs.
    request.payload.reset();
    return RequestOutcome(base::err(
        PelvarError(StatusCode::Unimplemented,
                    fmt::format("Device request {} is not supported by BrimletEditControl",
                                request.request_id))));
  }

 private:
  template <class... Kinds>
  void start_any(DeviceRequest& request, async::Context& cx,
                 std::optional<async::Poll<RequestOutcome>>& started, std::tuple<Kinds...>*) {
    // Exact bytes, case-sensitive: the first kind whose name equals the request id.
    (void)((request.request_id == Kinds::kName &&
            (started.emplace(start<Kinds>(std::move(request), cx)), true)) ||
           ...);
  }

  template <class Kind>
  async::Poll<RequestOutcome> start(DeviceRequest request, async::Context& cx) {
    auto payload = rq::from_device_request<Kind>(std::move(request));
    if (!payload.ok()) return RequestOutcome(base::err(std::move(payload).error()));
    auto handled = handle(Kind{}, shared_, std::move(*payload));
    if constexpr (IsFuture<decltype(handled)>::value) {
      pending_ = async::map(std::move(handled),
                            [](auto answer) { return reply<Kind>(std::move(answer)); });
      return pending_.poll(cx);
    } else {
      return reply<Kind>(std::move(handled));
    }
  }

  // A handler's error passes through unchanged.
  template <class Kind>
  static RequestOutcome reply(Answer<typename Kind::Reply> answer) {
    if (!answer.ok()) return base::err(std::move(answer).error());
    return rq::into_device_response<Kind>(std::move(*answer));
  }

  Shared shared_;
  std::optional<DeviceRequest> request_;
  async::Future<RequestOutcome> pending_;
};

}  // namespace

async::Future<RequestOutcome> handle_brimlet_device_request(Shared shared, DeviceRequest request) {
  return async::Future<RequestOutcome>(RequestFuture(std::move(shared), std::move(request)));
}

}  // namespace brimlet_core_device
