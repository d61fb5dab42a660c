// "clap.state": moves the instance's state bytes through the host's streams. A load reads
// the whole stream first, refuses re-entry from the instance's own realtime callbacks or
// lifecycle, and asks the host to re-read parameter values after the instance accepted it
// (not a host that takes that as an edit, qtractor_rules.h); what the host hears of a load it
// hears once the instance is free again.
#include <string_view>

#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_clap_adapter/src/abi/qtractor_rules.h"
#include "zorv_clap_adapter/src/abi/stream_io.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::state_extension";

bool CLAP_ABI state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  return guarded(false, [&] {
    if (stream == nullptr) {
      ZLOG_WARN(kTarget, "state.save: null stream");
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "state.save: missing plugin instance");
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->state == nullptr) {
      ZLOG_DEBUG(kTarget, "state.save: plugin has no state support");
      return false;
    }
    auto saved = runtime->state->save_state();
    if (!saved.ok()) {
      ZLOG_WARN(kTarget, "state.save: plugin save_state failed: {}", saved.error());
      return false;
    }
    const bool written = write_stream(*stream, saved->bytes);
    if (written) {
      ZLOG_DEBUG(kTarget, "state.save: wrote byte_len={}", saved->bytes.size());
    } else {
      ZLOG_WARN(kTarget, "state.save: writing state stream failed byte_len={}", saved->bytes.size());
    }
    if (saved->on_written) std::move(saved->on_written)(!written);
    return written;
  });
}

// Keeps the instance while a load runs: a host may destroy the plug-in from inside the
// load's calls to it, and the instance is then freed when the load ends.
class LoadScope {
 public:
  explicit LoadScope(PluginInstanceState* s) : s_(s) { s_->state_loads.enter(); }
  ~LoadScope() {
    if (s_->state_loads.leave()) finish_destroy(s_);
  }
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

 private:
  PluginInstanceState* s_;
};

// Holds back the calling thread's restart and latency requests for as long as it lives, and
// hands over what was kept, also when the restore fails by throwing.
class RequestsHeldBack {
 public:
  RequestsHeldBack(host_proxy::HostLifecycleProxy& proxy,
                   host_proxy::HostLifecycleProxy::HeldRequests& kept)
      : proxy_(proxy), kept_(kept) {
    proxy_.hold_requests_on_this_thread();
  }
  ~RequestsHeldBack() { kept_ = proxy_.end_hold(); }
  RequestsHeldBack(const RequestsHeldBack&) = delete;
  RequestsHeldBack& operator=(const RequestsHeldBack&) = delete;

 private:
  host_proxy::HostLifecycleProxy& proxy_;
  host_proxy::HostLifecycleProxy::HeldRequests& kept_;
};

// Restores under the lifecycle guard, with the instance's restart and latency requests held
// back. The host hears of the load only once the guard is free again (the value rescan,
// then the latency change the restore found): a host that restarts, reloads or destroys the
// plug-in on the spot from inside those calls has them carried out instead of waited on or
// refused as re-entry.
bool load_body(PluginInstanceState& s, const clap_istream_t& stream) {
  if (s.process_depth.owned_by_current_thread() || s.flush_depth.owned_by_current_thread()) {
    using zorv_log::Level;
    if (zorv_log::rt::rt_log_enabled(Level::Warn, kTarget)) {
      zorv_log::rt::write_rt_log(Level::Warn, kTarget, "state.load: rejected from realtime callback");
    }
    return false;
  }
  auto bytes = read_stream_to_end(stream);
  if (!bytes) {
    ZLOG_WARN(kTarget, "state.load: failed to read state stream");
    return false;
  }
  const PluginRuntime* runtime = s.runtime();
  if (runtime == nullptr || runtime->state == nullptr) {
    ZLOG_DEBUG(kTarget, "state.load: plugin has no state support");
    return false;
  }
  if (!s.lifecycle.acquire_detecting_reentry()) {
    ZLOG_WARN(kTarget, "state.load: rejected lifecycle re-entry");
    return false;
  }
  LifecycleHold hold(s.lifecycle);
  host_proxy::HostLifecycleProxy::HeldRequests held;
  auto restored = [&] {
    RequestsHeldBack held_back(*s.host_lifecycle, held);
    return runtime->state->restore_state(*bytes);
  }();
  hold.reset();
  if (restored.ok()) {
    if (load_asks_for_values_rescan(s.clap_host_name)) {
      s.host_params->rescan_values();
    } else {
      ZLOG_DEBUG(kTarget,
                 "state.load: no values rescan: the host restores its own parameter records");
    }
    ZLOG_DEBUG(kTarget, "state.load: restored byte_len={}", bytes->size());
  } else {
    ZLOG_WARN(kTarget, "state.load: plugin restore_state failed: {}", restored.error());
  }
  // Last: the host may answer it by restarting or destroying the plug-in.
  s.host_lifecycle->deliver(held);
  return restored.ok();
}

bool CLAP_ABI state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  return guarded(false, [&] {
    if (stream == nullptr) {
      ZLOG_WARN(kTarget, "state.load: null stream");
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "state.load: missing plugin instance");
      return false;
    }
    LoadScope scope(s);
    return load_body(*s, *stream);
  });
}

}  // namespace

const clap_plugin_state_t kStateExtension{&state_save, &state_load};

}  // namespace zorv_clap_adapter::abi
