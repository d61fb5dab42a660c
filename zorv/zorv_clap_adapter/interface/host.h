// What the adapter hands a product for one instance: the host's services as interfaces
// (implemented over the CLAP host's extensions). A request the host cannot serve is logged
// and ignored. Any thread unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "zorv_clap_adapter/host_context.h"
#include "zorv_clap_adapter/interface/error.h"

namespace zorv_clap_adapter {

class HostParams {
 public:
  virtual ~HostParams() = default;
  virtual void request_flush() = 0;
  virtual void rescan(uint32_t flags) = 0;
  virtual void clear(uint32_t param_id, uint32_t flags) = 0;
};

class HostState {
 public:
  virtual ~HostState() = default;
  virtual void mark_dirty() = 0;
};

class HostAudioPorts {
 public:
  virtual ~HostAudioPorts() = default;
  virtual bool is_rescan_flag_supported(uint32_t flag) = 0;
  virtual void rescan(uint32_t flags) = 0;
};

class HostNotePorts {
 public:
  virtual ~HostNotePorts() = default;
  // CLAP note dialect bits.
  virtual uint32_t supported_dialects() = 0;
  virtual void rescan(uint32_t flags) = 0;
};

class HostLifecycle {
 public:
  virtual ~HostLifecycle() = default;
  virtual void request_restart() = 0;
  virtual void request_latency_change(uint32_t frames) = 0;
  virtual void request_process() = 0;
  // The host answers with PluginInstance::on_main_thread.
  virtual void request_callback() = 0;
};

class HostGui {
 public:
  virtual ~HostGui() = default;
  virtual void resize_hints_changed() = 0;
  virtual PluginStatus request_resize(uint32_t width, uint32_t height) = 0;
  virtual bool request_show() = 0;
  virtual bool request_hide() = 0;
  virtual void closed(bool was_destroyed) = 0;
};

// Handed over with each activation, not with the host.
class HostTail {
 public:
  virtual ~HostTail() = default;
  virtual void changed() = 0;
};

// Moved into PluginFactory::create_plugin. The host objects refuse every request before
// the adapter's init has completed and after destroy has begun.
struct PluginHost {
  HostContext host_context;
  std::shared_ptr<HostParams> params;
  std::shared_ptr<HostState> state;
  std::shared_ptr<HostAudioPorts> audio_ports;
  std::shared_ptr<HostNotePorts> note_ports;
  std::shared_ptr<HostLifecycle> lifecycle;
  std::shared_ptr<HostGui> gui;
};

}  // namespace zorv_clap_adapter
