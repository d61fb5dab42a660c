#include "clap_test_host/plugin_driver.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

#include "clap_test_host/test_host.h"

namespace clap_test_host {
namespace {

int64_t to_fixed(double value) {
  return static_cast<int64_t>(std::llround(value * static_cast<double>(CLAP_BEATTIME_FACTOR)));
}

std::string field_text(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace

clap_event_param_value_t make_param_value_event(uint32_t time, clap_id id, double value) {
  clap_event_param_value_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  e.note_id = e.port_index = e.channel = e.key = -1;
  e.value = value;
  return e;
}

clap_event_transport_t make_transport_event(const Transport& t) {
  clap_event_transport_t e{};
  e.header.size = sizeof(e);
  e.header.time = 0;
  e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  e.header.type = CLAP_EVENT_TRANSPORT;
  e.flags = t.flags;
  e.song_pos_beats = to_fixed(t.beats);
  e.song_pos_seconds = to_fixed(t.seconds);
  e.tempo = t.tempo;
  e.tsig_num = t.tsig_num;
  e.tsig_denom = t.tsig_denom;
  return e;
}

clap_process_status PluginDriver::process(uint32_t frames, AudioPorts* inputs, AudioPorts* outputs,
                                          const InputEventList* in, OutputEventList* out,
                                          const clap_event_transport_t* transport) {
  clap_process_t p{};
  p.steady_time = -1;
  p.frames_count = frames;
  p.transport = transport;
  p.audio_inputs = inputs != nullptr ? inputs->buffers() : nullptr;
  p.audio_inputs_count = inputs != nullptr ? inputs->count() : 0;
  p.audio_outputs = outputs != nullptr ? outputs->buffers() : nullptr;
  p.audio_outputs_count = outputs != nullptr ? outputs->count() : 0;
  // A host always passes both lists; a caller that gives none gets empty ones that drop
  // what the plug-in sends.
  const InputEventList no_input;
  OutputEventList dropped_output;
  p.in_events = (in != nullptr ? in : &no_input)->get();
  p.out_events = (out != nullptr ? out : &dropped_output)->get();
  return plugin_->process(plugin_, &p);
}

uint32_t PluginDriver::param_count() const {
  auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  return params != nullptr ? params->count(plugin_) : 0;
}

std::optional<ParamInfoCopy> PluginDriver::param_info(uint32_t index) const {
  auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  clap_param_info_t info{};
  if (params == nullptr || !params->get_info(plugin_, index, &info)) return std::nullopt;
  return ParamInfoCopy{info.id,
                       info.flags,
                       field_text(info.name, sizeof(info.name)),
                       field_text(info.module, sizeof(info.module)),
                       info.min_value,
                       info.max_value,
                       info.default_value};
}

std::optional<double> PluginDriver::param_value(clap_id id) const {
  auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  double value = 0;
  if (params == nullptr || !params->get_value(plugin_, id, &value)) return std::nullopt;
  return value;
}

std::optional<std::string> PluginDriver::value_to_text(clap_id id, double value,
                                                       uint32_t capacity) const {
  auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  std::vector<char> buffer(std::max<uint32_t>(capacity, 1), '\x7f');
  if (params == nullptr || !params->value_to_text(plugin_, id, value, buffer.data(), capacity)) {
    return std::nullopt;
  }
  return field_text(buffer.data(), buffer.size());
}

std::optional<double> PluginDriver::text_to_value(clap_id id, const char* text) const {
  auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  double value = 0;
  if (params == nullptr || !params->text_to_value(plugin_, id, text, &value)) return std::nullopt;
  return value;
}

void PluginDriver::flush(const InputEventList* in, OutputEventList* out) const {
  auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  if (params == nullptr) return;
  const InputEventList no_input;
  OutputEventList dropped_output;
  params->flush(plugin_, (in != nullptr ? in : &no_input)->get(),
                (out != nullptr ? out : &dropped_output)->get());
}

bool PluginDriver::save(MemoryOStream& stream) const {
  auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  return state != nullptr && state->save(plugin_, stream.get());
}

bool PluginDriver::load(MemoryIStream& stream) const {
  auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  return state != nullptr && state->load(plugin_, stream.get());
}

std::vector<clap_audio_port_info_t> PluginDriver::audio_ports(bool is_input) const {
  std::vector<clap_audio_port_info_t> ports;
  auto* ext = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  if (ext == nullptr) return ports;
  const uint32_t count = ext->count(plugin_, is_input);
  for (uint32_t i = 0; i < count; ++i) {
    clap_audio_port_info_t info{};
    if (ext->get(plugin_, i, is_input, &info)) ports.push_back(info);
  }
  return ports;
}

std::vector<clap_note_port_info_t> PluginDriver::note_ports(bool is_input) const {
  std::vector<clap_note_port_info_t> ports;
  auto* ext = extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
  if (ext == nullptr) return ports;
  const uint32_t count = ext->count(plugin_, is_input);
  for (uint32_t i = 0; i < count; ++i) {
    clap_note_port_info_t info{};
    if (ext->get(plugin_, i, is_input, &info)) ports.push_back(info);
  }
  return ports;
}

uint32_t PluginDriver::latency() const {
  auto* ext = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
  return ext != nullptr ? ext->get(plugin_) : 0;
}

uint32_t PluginDriver::tail() const {
  auto* ext = extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
  return ext != nullptr ? ext->get(plugin_) : 0;
}

bool PluginDriver::render_set(int32_t mode) const {
  auto* ext = extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
  return ext != nullptr && ext->set(plugin_, mode);
}

std::string describe_session(PluginDriver& driver, TestHost* restarting_host) {
  std::string out;
  if (!driver.init()) return "init: failed\n";
  out += "init: ok\n";
  for (bool is_input : {true, false}) {
    for (const auto& port : driver.audio_ports(is_input)) {
      out += fmt::format("audio {} port {} \"{}\" channels={} flags={} type={}\n",
                         is_input ? "in" : "out", port.id, field_text(port.name, sizeof(port.name)),
                         port.channel_count, port.flags,
                         port.port_type != nullptr ? port.port_type : "-");
    }
  }
  for (bool is_input : {true, false}) {
    for (const auto& port : driver.note_ports(is_input)) {
      out += fmt::format("note {} port {} \"{}\" dialects={} preferred={}\n", is_input ? "in" : "out",
                         port.id, field_text(port.name, sizeof(port.name)), port.supported_dialects,
                         port.preferred_dialect);
    }
  }
  // Validators ask for an input note port even when none is counted.
  if (driver.note_ports(true).empty()) {
    auto* ext = driver.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    clap_note_port_info_t info{};
    if (ext != nullptr && ext->get(driver.plugin(), 0, true, &info)) {
      out += fmt::format("note in port 0 asked anyway: {} \"{}\"\n", info.id,
                         field_text(info.name, sizeof(info.name)));
    } else {
      out += "note in port 0 asked anyway: none\n";
    }
  }
  const uint32_t params = driver.param_count();
  for (uint32_t i = 0; i < params; ++i) {
    if (auto info = driver.param_info(i)) {
      auto value = driver.param_value(info->id);
      auto text = value ? driver.value_to_text(info->id, *value) : std::nullopt;
      out += fmt::format("param {} \"{}\" module=\"{}\" range={}..{} value={}\n", info->id,
                         info->name, info->module, info->min_value, info->max_value,
                         text.value_or("?"));
    }
  }
  out += fmt::format("latency: {}\n", driver.latency());
  if (restarting_host != nullptr) {
    MemoryOStream project;
    (void)driver.save(project);
    restarting_host->take_calls();
    restarting_host->restart_on_latency_change({driver.plugin(), 48000.0, 32, 512, project.bytes});
  }
  const bool activated = driver.activate(48000.0, 32, 512);
  out += fmt::format("activate: {}\n", activated ? "ok" : "failed");
  if (restarting_host != nullptr) {
    std::string restart;
    for (const std::string& call : restarting_host->take_calls()) {
      if (!call.starts_with("restart.")) continue;
      restart += restart.empty() ? " " : ", ";
      restart += call.substr(std::string_view("restart.").size());
    }
    out += fmt::format("restart on latency change:{}\n", restart.empty() ? " none" : restart);
  }
  if (activated) {
    driver.start_processing();
    AudioPorts in({2}, 256, true, false);
    AudioPorts outp({2}, 256, true, false);
    for (uint32_t i = 0; i < 256; ++i) in.channel32(0, 0)[i] = 0.5f;
    InputEventList events;
    OutputEventList output;
    clap_event_transport_t transport = make_transport_event(Transport{});
    int ok_blocks = 0;
    for (int block = 0; block < 4; ++block) {
      const auto status = driver.process(256, &in, &outp, &events, &output, &transport);
      ok_blocks += status != CLAP_PROCESS_ERROR;
    }
    out += fmt::format("process: {} of 4 blocks, out[0][0]={}\n", ok_blocks, outp.channel32(0, 0)[0]);
    driver.stop_processing();
    driver.deactivate();
  }
  MemoryOStream saved;
  const bool save_ok = driver.save(saved);
  out += fmt::format("state.save: {} bytes={}\n", save_ok ? "ok" : "failed", saved.bytes.size());
  if (save_ok) {
    MemoryIStream load(saved.bytes);
    out += fmt::format("state.load: {}\n", driver.load(load) ? "ok" : "failed");
  }
  if (const clap_plugin_gui_t* gui = driver.gui()) {
    const char* api = nullptr;
    bool floating = false;
    if (gui->get_preferred_api(driver.plugin(), &api, &floating)) {
      out += fmt::format("gui: preferred api={} floating={}\n", api, floating);
    }
  }
  driver.destroy();
  out += "destroy: ok\n";
  return out;
}

}  // namespace clap_test_host
