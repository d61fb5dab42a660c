// The adapter's side of the host interfaces: proxies over one instance's CLAP host record.
// Each host extension is fetched at most once, at the first use after the instance's init;
// every request is refused while the instance is not initialised, and whatever the host
// cannot serve becomes a debug line and a neutral answer. Any thread (which host function
// may be called from which thread is the caller's concern).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "clap_abi/ext/audio_ports.h"
#include "clap_abi/ext/gui.h"
#include "clap_abi/ext/latency.h"
#include "clap_abi/ext/note_ports.h"
#include "clap_abi/ext/params.h"
#include "clap_abi/ext/state.h"
#include "clap_abi/ext/tail.h"
#include "clap_abi/host.h"
#include "zorv_clap_adapter/interface/host.h"

namespace zorv_clap_adapter::host_proxy {

// Set by a successful init, cleared when destroy begins; shared by an instance and its proxies.
using InitialisedFlag = std::shared_ptr<std::atomic<bool>>;

// One host extension, asked once and kept (also when absent) with copies of its functions.
template <class Ext>
class ExtensionCache {
 public:
  using Present = bool (*)(const Ext&);
  ExtensionCache(const clap_host_t* host, const char* id, Present present)
      : host_(host), id_(id), present_(present) {}

  // Null when the host does not offer the extension as needed.
  const Ext* get() {
    std::call_once(once_, [&] {
      if (host_ == nullptr || host_->get_extension == nullptr) return;
      auto* ext = static_cast<const Ext*>(host_->get_extension(host_, id_));
      if (ext == nullptr || !present_(*ext)) return;
      copy_ = *ext;
      available_ = true;
    });
    return available_ ? &copy_ : nullptr;
  }

 private:
  const clap_host_t* host_;
  const char* id_;
  Present present_;
  std::once_flag once_;
  Ext copy_{};
  bool available_ = false;
};

class ProxyBase {
 protected:
  ProxyBase(const clap_host_t* host, InitialisedFlag initialised)
      : host_(host), initialised_(std::move(initialised)) {}
  bool ready() const { return initialised_->load(); }
  const clap_host_t* host_;
  InitialisedFlag initialised_;
};

class HostParamsProxy final : public HostParams, ProxyBase {
 public:
  HostParamsProxy(const clap_host_t* host, InitialisedFlag initialised);
  void request_flush() override;
  void rescan(uint32_t flags) override;
  void clear(uint32_t param_id, uint32_t flags) override;
  // A rescan of values only, after the instance accepted a state.
  void rescan_values();

 private:
  const clap_host_params_t* extension(const char* unavailable_line);
  ExtensionCache<clap_host_params_t> cache_;
};

class HostStateProxy final : public HostState, ProxyBase {
 public:
  HostStateProxy(const clap_host_t* host, InitialisedFlag initialised);
  void mark_dirty() override;

 private:
  ExtensionCache<clap_host_state_t> cache_;
};

class HostAudioPortsProxy final : public HostAudioPorts, ProxyBase {
 public:
  HostAudioPortsProxy(const clap_host_t* host, InitialisedFlag initialised);
  bool is_rescan_flag_supported(uint32_t flag) override;
  void rescan(uint32_t flags) override;

 private:
  ExtensionCache<clap_host_audio_ports_t> cache_;
};

class HostNotePortsProxy final : public HostNotePorts, ProxyBase {
 public:
  HostNotePortsProxy(const clap_host_t* host, InitialisedFlag initialised);
  uint32_t supported_dialects() override;
  void rescan(uint32_t flags) override;

 private:
  ExtensionCache<clap_host_note_ports_t> cache_;
};

// What becomes of the plug-in's restart and latency-change requests.
enum class RestartRequests {
  // Made to the host.
  Asked,
  // Not made, for a host that answers them by taking the plug-in out of its audio path: the
  // latency a change brings is kept instead, for the latency extension to answer.
  KeptFromHost,
};

class HostLifecycleProxy final : public HostLifecycle, ProxyBase {
 public:
  HostLifecycleProxy(const clap_host_t* host, InitialisedFlag initialised,
                     RestartRequests restarts = RestartRequests::Asked);
  void request_restart() override;
  // The private host-latency-change extension first, asked every time; a restart
  // request when the host lacks it or declines.
  void request_latency_change(uint32_t frames) override;
  RestartRequests restart_requests() const { return restarts_; }
  // With requests kept from the host: the latency of the last change since the last
  // activation, if any (the activation brings every change before it).
  std::optional<uint32_t> kept_latency() const;
  void forget_kept_latency() { kept_latency_.store(-1); }
  void request_process() override;
  void request_callback() override;

  // The restart and latency-change requests a thread made while it held them back: at most
  // one of each, the latency the last one reported.
  struct HeldRequests {
    bool restart = false;
    std::optional<uint32_t> latency;
  };
  // From now on the calling thread's restart and latency-change requests are kept instead of
  // made: a host may answer them on the spot by restarting or destroying the plug-in, which
  // must not happen while the caller holds the instance. One holder at a time.
  void hold_requests_on_this_thread();
  // Ends the hold and hands over what was kept.
  HeldRequests end_hold();
  // Makes the kept requests, the latency change first; a restart that the latency change
  // already became is not asked for twice.
  void deliver(const HeldRequests& held);

 private:
  bool held_by_this_thread();
  // Whether it asked for a restart.
  bool latency_change_unchecked(uint32_t frames);
  void restart_unchecked();
  const RestartRequests restarts_;
  std::atomic<int64_t> kept_latency_{-1};  // -1: none
  std::atomic<uint64_t> holder_{0};  // thread number, 0 when nothing is held back
  HeldRequests held_;                // written only by the holder
  void (*request_restart_)(const clap_host_t*) = nullptr;
  void (*request_process_)(const clap_host_t*) = nullptr;
  void (*request_callback_)(const clap_host_t*) = nullptr;
};

class HostGuiProxy final : public HostGui, ProxyBase {
 public:
  HostGuiProxy(const clap_host_t* host, InitialisedFlag initialised);
  void resize_hints_changed() override;
  PluginStatus request_resize(uint32_t width, uint32_t height) override;
  bool request_show() override;
  bool request_hide() override;
  void closed(bool was_destroyed) override;

 private:
  const clap_host_gui_t* extension(const char* unavailable_line);
  ExtensionCache<clap_host_gui_t> cache_;
};

// Tells the host that the latency changed (after an activation that changed it).
class HostLatencyProxy final : ProxyBase {
 public:
  HostLatencyProxy(const clap_host_t* host, InitialisedFlag initialised);
  void changed();

 private:
  ExtensionCache<clap_host_latency_t> cache_;
};

// Exists only over a host that offers "clap.tail"; called from the audio thread, so it
// neither checks nor logs.
class HostTailProxy final : public HostTail {
 public:
  HostTailProxy(const clap_host_t* host, void (*changed)(const clap_host_t*))
      : host_(host), changed_(changed) {}
  void changed() override { changed_(host_); }

 private:
  const clap_host_t* host_;
  void (*changed_)(const clap_host_t*);
};

// Makes an instance's tail proxy at its first activation after init; later activations
// get the same one. None before init (with a debug line) or without the host extension.
class HostTailSource : ProxyBase {
 public:
  HostTailSource(const clap_host_t* host, InitialisedFlag initialised);
  std::shared_ptr<HostTail> get();

 private:
  ExtensionCache<clap_host_tail_t> cache_;
  std::once_flag once_;
  std::shared_ptr<HostTail> proxy_;
};

}  // namespace zorv_clap_adapter::host_proxy
