#include "zorv_clap_adapter/src/host_proxy/host_proxies.h"

#include <string_view>
#include <utility>

#include "base/thread_id.h"
#include "clap_abi/zorv_private.h"
#include "zorv_log/log.h"

namespace zorv_clap_adapter::host_proxy {
namespace {

constexpr std::string_view kParams = "zorv_clap_adapter::host_proxy::params";
constexpr std::string_view kState = "zorv_clap_adapter::host_proxy::state";
constexpr std::string_view kAudioPorts = "zorv_clap_adapter::host_proxy::audio_ports";
constexpr std::string_view kNotePorts = "zorv_clap_adapter::host_proxy::note_ports";
constexpr std::string_view kLifecycle = "zorv_clap_adapter::host_proxy::lifecycle";
constexpr std::string_view kGui = "zorv_clap_adapter::host_proxy::gui";
constexpr std::string_view kTail = "zorv_clap_adapter::host_proxy::tail";
constexpr std::string_view kLatency = "zorv_clap_adapter::host_proxy::latency";

void debug(std::string_view target, std::string_view line) { ZLOG_DEBUG(target, "{}", line); }

template <class Ext>
bool non_null(const Ext&) {
  return true;
}

}  // namespace

// --- params ---

HostParamsProxy::HostParamsProxy(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)), cache_(host, CLAP_EXT_PARAMS, &non_null) {}

const clap_host_params_t* HostParamsProxy::extension(const char* unavailable_line) {
  if (!ready()) {
    debug(kParams, "host_params: host extension unavailable before plugin.init");
    debug(kParams, unavailable_line);
    return nullptr;
  }
  const clap_host_params_t* ext = cache_.get();
  if (ext == nullptr) debug(kParams, unavailable_line);
  return ext;
}

void HostParamsProxy::request_flush() {
  const auto* ext = extension("host_params.request_flush: host params extension unavailable");
  if (ext == nullptr) return;
  if (ext->request_flush == nullptr) {
    return debug(kParams, "host_params.request_flush: host request_flush callback unavailable");
  }
  ext->request_flush(host_);
}

void HostParamsProxy::rescan(uint32_t flags) {
  const auto* ext = extension("host_params.rescan: host params extension unavailable");
  if (ext == nullptr) return;
  if (ext->rescan == nullptr) {
    return debug(kParams, "host_params.rescan: host rescan callback unavailable");
  }
  ext->rescan(host_, flags);
}

void HostParamsProxy::clear(uint32_t param_id, uint32_t flags) {
  const auto* ext = extension("host_params.clear: host params extension unavailable");
  if (ext == nullptr) return;
  if (ext->clear == nullptr) {
    return debug(kParams, "host_params.clear: host clear callback unavailable");
  }
  ext->clear(host_, param_id, flags);
}

void HostParamsProxy::rescan_values() {
  const auto* ext = extension("host_params.rescan_values: host params extension unavailable");
  if (ext == nullptr) return;
  if (ext->rescan == nullptr) {
    return debug(kParams, "host_params.rescan_values: host rescan callback unavailable");
  }
  ext->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
}

// --- state ---

HostStateProxy::HostStateProxy(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)),
      cache_(host, CLAP_EXT_STATE,
             [](const clap_host_state_t& ext) { return ext.mark_dirty != nullptr; }) {}

void HostStateProxy::mark_dirty() {
  constexpr std::string_view kUnavailable = "host_state.mark_dirty: host state extension unavailable";
  if (!ready()) {
    debug(kState, "host_state: host extension unavailable before plugin.init");
    return debug(kState, kUnavailable);
  }
  const clap_host_state_t* ext = cache_.get();
  if (ext == nullptr) return debug(kState, kUnavailable);
  ext->mark_dirty(host_);
}

// --- audio ports ---

HostAudioPortsProxy::HostAudioPortsProxy(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)), cache_(host, CLAP_EXT_AUDIO_PORTS, &non_null) {}

bool HostAudioPortsProxy::is_rescan_flag_supported(uint32_t flag) {
  constexpr std::string_view kUnavailable =
      "host_audio_ports.is_rescan_flag_supported: host extension unavailable";
  if (!ready()) {
    debug(kAudioPorts, "host_audio_ports: host extension unavailable before plugin.init");
    debug(kAudioPorts, kUnavailable);
    return false;
  }
  const clap_host_audio_ports_t* ext = cache_.get();
  if (ext == nullptr) {
    debug(kAudioPorts, kUnavailable);
    return false;
  }
  if (ext->is_rescan_flag_supported == nullptr) {
    debug(kAudioPorts, "host_audio_ports.is_rescan_flag_supported: host callback unavailable");
    return false;
  }
  return ext->is_rescan_flag_supported(host_, flag);
}

void HostAudioPortsProxy::rescan(uint32_t flags) {
  constexpr std::string_view kUnavailable = "host_audio_ports.rescan: host extension unavailable";
  if (!ready()) {
    debug(kAudioPorts, "host_audio_ports: host extension unavailable before plugin.init");
    return debug(kAudioPorts, kUnavailable);
  }
  const clap_host_audio_ports_t* ext = cache_.get();
  if (ext == nullptr) return debug(kAudioPorts, kUnavailable);
  if (ext->rescan == nullptr) {
    return debug(kAudioPorts, "host_audio_ports.rescan: host callback unavailable");
  }
  ext->rescan(host_, flags);
}

// --- note ports ---

HostNotePortsProxy::HostNotePortsProxy(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)), cache_(host, CLAP_EXT_NOTE_PORTS, &non_null) {}

uint32_t HostNotePortsProxy::supported_dialects() {
  constexpr std::string_view kUnavailable =
      "host_note_ports.supported_dialects: host extension unavailable";
  if (!ready()) {
    debug(kNotePorts, "host_note_ports: host extension unavailable before plugin.init");
    debug(kNotePorts, kUnavailable);
    return 0;
  }
  const clap_host_note_ports_t* ext = cache_.get();
  if (ext == nullptr) {
    debug(kNotePorts, kUnavailable);
    return 0;
  }
  if (ext->supported_dialects == nullptr) {
    debug(kNotePorts, "host_note_ports.supported_dialects: host callback unavailable");
    return 0;
  }
  return ext->supported_dialects(host_);
}

void HostNotePortsProxy::rescan(uint32_t flags) {
  constexpr std::string_view kUnavailable = "host_note_ports.rescan: host extension unavailable";
  if (!ready()) {
    debug(kNotePorts, "host_note_ports: host extension unavailable before plugin.init");
    return debug(kNotePorts, kUnavailable);
  }
  const clap_host_note_ports_t* ext = cache_.get();
  if (ext == nullptr) return debug(kNotePorts, kUnavailable);
  if (ext->rescan == nullptr) {
    return debug(kNotePorts, "host_note_ports.rescan: host callback unavailable");
  }
  ext->rescan(host_, flags);
}

// --- lifecycle ---

HostLifecycleProxy::HostLifecycleProxy(const clap_host_t* host, InitialisedFlag initialised,
                                       RestartRequests restarts)
    : ProxyBase(host, std::move(initialised)), restarts_(restarts) {
  if (host != nullptr) {
    request_restart_ = host->request_restart;
    request_process_ = host->request_process;
    request_callback_ = host->request_callback;
  }
}

std::optional<uint32_t> HostLifecycleProxy::kept_latency() const {
  const int64_t kept = kept_latency_.load();
  if (kept < 0) return std::nullopt;
  return static_cast<uint32_t>(kept);
}

void HostLifecycleProxy::restart_unchecked() {
  if (restarts_ == RestartRequests::KeptFromHost) {
    return debug(kLifecycle,
                 "host.request_restart: not asked: the host restarts the plug-in out of its "
                 "audio path");
  }
  if (request_restart_ == nullptr) {
    return debug(kLifecycle, "host.request_restart: callback unavailable");
  }
  request_restart_(host_);
}

void HostLifecycleProxy::request_restart() {
  if (!ready()) {
    return debug(kLifecycle, "host.request_restart: host lifecycle unavailable before plugin.init");
  }
  if (held_by_this_thread()) {
    held_.restart = true;
    return;
  }
  restart_unchecked();
}

void HostLifecycleProxy::request_latency_change(uint32_t frames) {
  if (!ready()) {
    return debug(kLifecycle,
                 "host.request_latency_change: host lifecycle unavailable before plugin.init");
  }
  if (held_by_this_thread()) {
    held_.latency = frames;
    return;
  }
  (void)latency_change_unchecked(frames);
}

bool HostLifecycleProxy::latency_change_unchecked(uint32_t frames) {
  if (restarts_ == RestartRequests::KeptFromHost) {
    kept_latency_.store(frames);
    ZLOG_DEBUG(kLifecycle,
               "host.request_latency_change: latency {} answered at once, no restart asked: the "
               "host restarts the plug-in out of its audio path",
               frames);
    return false;
  }
  if (host_ != nullptr && host_->get_extension != nullptr) {
    auto* ext = static_cast<const zorv_host_latency_change_t*>(
        host_->get_extension(host_, ZORV_EXT_HOST_LATENCY_CHANGE));
    if (ext != nullptr && ext->request != nullptr && ext->request(host_, frames)) return false;
  }
  restart_unchecked();
  return true;
}

bool HostLifecycleProxy::held_by_this_thread() {
  const uint64_t holder = holder_.load();
  return holder != 0 && holder == base::current_thread_number();
}

void HostLifecycleProxy::hold_requests_on_this_thread() {
  held_ = {};
  holder_.store(base::current_thread_number());
}

HostLifecycleProxy::HeldRequests HostLifecycleProxy::end_hold() {
  holder_.store(0);
  return std::exchange(held_, {});
}

void HostLifecycleProxy::deliver(const HeldRequests& held) {
  bool restarted = false;
  if (held.latency) {
    if (ready()) {
      restarted = latency_change_unchecked(*held.latency);
    } else {
      request_latency_change(*held.latency);  // its refusal line
    }
  }
  // A host that destroyed the plug-in while answering the latency change refuses this.
  if (held.restart && !restarted) request_restart();
}

void HostLifecycleProxy::request_process() {
  if (!ready()) {
    return debug(kLifecycle, "host.request_process: host lifecycle unavailable before plugin.init");
  }
  if (request_process_ == nullptr) {
    return debug(kLifecycle, "host.request_process: callback unavailable");
  }
  request_process_(host_);
}

void HostLifecycleProxy::request_callback() {
  if (!ready()) {
    return debug(kLifecycle, "host.request_callback: host lifecycle unavailable before plugin.init");
  }
  if (request_callback_ == nullptr) {
    return debug(kLifecycle, "host.request_callback: callback unavailable");
  }
  request_callback_(host_);
}

// --- gui ---

HostGuiProxy::HostGuiProxy(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)),
      cache_(host, CLAP_EXT_GUI,
             [](const clap_host_gui_t& ext) { return ext.request_resize != nullptr; }) {}

const clap_host_gui_t* HostGuiProxy::extension(const char* unavailable_line) {
  if (!ready()) {
    debug(kGui, "host_gui: host extension unavailable before plugin.init");
    if (unavailable_line != nullptr) debug(kGui, unavailable_line);
    return nullptr;
  }
  const clap_host_gui_t* ext = cache_.get();
  if (ext == nullptr && unavailable_line != nullptr) debug(kGui, unavailable_line);
  return ext;
}

void HostGuiProxy::resize_hints_changed() {
  const auto* ext = extension("host_gui.resize_hints_changed: host GUI extension unavailable");
  if (ext == nullptr) return;
  if (ext->resize_hints_changed == nullptr) {
    return debug(kGui, "host_gui.resize_hints_changed: host resize_hints_changed callback unavailable");
  }
  ext->resize_hints_changed(host_);
}

PluginStatus HostGuiProxy::request_resize(uint32_t width, uint32_t height) {
  const auto* ext = extension(nullptr);
  if (ext == nullptr) {
    return base::err(PluginError::message("host does not expose CLAP GUI extension"));
  }
  if (!ext->request_resize(host_, width, height)) {
    return base::err(PluginError::message("host rejected GUI resize request"));
  }
  return base::Unit{};
}

bool HostGuiProxy::request_show() {
  const auto* ext = extension("host_gui.request_show: host GUI extension unavailable");
  if (ext == nullptr) return false;
  if (ext->request_show == nullptr) {
    debug(kGui, "host_gui.request_show: host request_show callback unavailable");
    return false;
  }
  return ext->request_show(host_);
}

bool HostGuiProxy::request_hide() {
  const auto* ext = extension("host_gui.request_hide: host GUI extension unavailable");
  if (ext == nullptr) return false;
  if (ext->request_hide == nullptr) {
    debug(kGui, "host_gui.request_hide: host request_hide callback unavailable");
    return false;
  }
  return ext->request_hide(host_);
}

void HostGuiProxy::closed(bool was_destroyed) {
  const auto* ext = extension("host_gui.closed: host GUI extension unavailable");
  if (ext == nullptr) return;
  if (ext->closed == nullptr) {
    return debug(kGui, "host_gui.closed: host closed callback unavailable");
  }
  ext->closed(host_, was_destroyed);
}

// --- latency ---

HostLatencyProxy::HostLatencyProxy(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)),
      cache_(host, CLAP_EXT_LATENCY,
             [](const clap_host_latency_t& ext) { return ext.changed != nullptr; }) {}

void HostLatencyProxy::changed() {
  constexpr std::string_view kUnavailable = "host_latency.changed: host latency extension unavailable";
  if (!ready()) {
    debug(kLatency, "host_latency: host extension unavailable before plugin.init");
    return debug(kLatency, kUnavailable);
  }
  const clap_host_latency_t* ext = cache_.get();
  if (ext == nullptr) return debug(kLatency, kUnavailable);
  ext->changed(host_);
}

// --- tail ---

HostTailSource::HostTailSource(const clap_host_t* host, InitialisedFlag initialised)
    : ProxyBase(host, std::move(initialised)),
      cache_(host, CLAP_EXT_TAIL,
             [](const clap_host_tail_t& ext) { return ext.changed != nullptr; }) {}

std::shared_ptr<HostTail> HostTailSource::get() {
  if (!ready()) {
    debug(kTail, "host_tail: host extension unavailable before plugin.init");
    return nullptr;
  }
  std::call_once(once_, [&] {
    if (const clap_host_tail_t* ext = cache_.get()) {
      proxy_ = std::make_shared<HostTailProxy>(host_, ext->changed);
    }
  });
  return proxy_;
}

}  // namespace zorv_clap_adapter::host_proxy
