// Drives one CLAP plug-in object as a host would: lifecycle, process blocks with events and
// transport, parameters, state through streams, ports, latency, tail, render and GUI. Each
// call goes through the plug-in's own C records (the extension tables it hands out), so the
// driver sees exactly what a host sees. The caller picks the thread of each call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/host_io.h"

namespace clap_test_host {

// Transport positions are given as floats and sent in CLAP's fixed point.
struct Transport {
  uint32_t flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                   CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
  double beats = 0.0;
  double seconds = 0.0;
  double tempo = 120.0;
  uint16_t tsig_num = 4;
  uint16_t tsig_denom = 4;
};
clap_event_transport_t make_transport_event(const Transport& transport);
// A parameter-value event for every note, port, channel and key.
clap_event_param_value_t make_param_value_event(uint32_t time, clap_id id, double value);

struct ParamInfoCopy {
  clap_id id = 0;
  uint32_t flags = 0;
  std::string name;
  std::string module;
  double min_value = 0.0, max_value = 0.0, default_value = 0.0;
};

class PluginDriver {
 public:
  explicit PluginDriver(const clap_plugin_t* plugin) : plugin_(plugin) {}
  const clap_plugin_t* plugin() const { return plugin_; }

  bool init() { return plugin_->init(plugin_); }
  bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    return plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
  }
  void deactivate() { plugin_->deactivate(plugin_); }
  bool start_processing() { return plugin_->start_processing(plugin_); }
  void stop_processing() { plugin_->stop_processing(plugin_); }
  void reset() { plugin_->reset(plugin_); }
  void on_main_thread() { plugin_->on_main_thread(plugin_); }
  // The plug-in pointer is dead afterwards.
  void destroy() { plugin_->destroy(plugin_); }

  template <class Ext>
  const Ext* extension(const char* id) const {
    return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
  }

  // One block over the given ports and lists (each may be null; a null list is passed as an
  // empty one, as hosts always pass both).
  clap_process_status process(uint32_t frames, AudioPorts* inputs, AudioPorts* outputs,
                              const InputEventList* in = nullptr, OutputEventList* out = nullptr,
                              const clap_event_transport_t* transport = nullptr);

  // Parameters ("clap.params" must be offered).
  uint32_t param_count() const;
  std::optional<ParamInfoCopy> param_info(uint32_t index) const;
  std::optional<double> param_value(clap_id id) const;
  std::optional<std::string> value_to_text(clap_id id, double value, uint32_t capacity = 64) const;
  std::optional<double> text_to_value(clap_id id, const char* text) const;
  // Null lists are passed as empty ones.
  void flush(const InputEventList* in, OutputEventList* out) const;

  // State ("clap.state" must be offered for these to reach the plug-in).
  bool save(MemoryOStream& stream) const;
  bool load(MemoryIStream& stream) const;

  // Ports.
  std::vector<clap_audio_port_info_t> audio_ports(bool is_input) const;
  std::vector<clap_note_port_info_t> note_ports(bool is_input) const;

  uint32_t latency() const;
  uint32_t tail() const;
  bool render_set(int32_t mode) const;

  const clap_plugin_gui_t* gui() const { return extension<clap_plugin_gui_t>(CLAP_EXT_GUI); }

 private:
  const clap_plugin_t* plugin_;
};

class TestHost;

// A summary of one session through a plug-in (what "clap-test-host run" prints). With a
// `restarting_host` (the plug-in's host), that host restarts the plug-in from inside its
// latency callback during the activation, loading the state saved just before, and the
// summary says how the restart went.
std::string describe_session(PluginDriver& driver, TestHost* restarting_host = nullptr);

}  // namespace clap_test_host
