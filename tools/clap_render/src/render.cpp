/*
 * Drives one plug-in through a complete offline render. render_audio opens the bundle, creates the
 * plug-in, fits its ports to the input, loads the settings, resolves the parameters, activates and
 * hands over to process_file, which feeds the blocks and collects the output. The order matters:
 * ports and state are settled before activation, latency is read after it, and parameter values
 * arrive with the first block, on top of whatever the loaded state set. Scope guards undo creation
 * and initialisation on every way out.
 */
#include "clap_render/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "clap_test_host/bundle.h"
#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"

namespace clap_render {

namespace cth = clap_test_host;

namespace {

// Runs `undo` when the scope ends, however it ends.
template <class F>
class OnExit {
 public:
  explicit OnExit(F undo) : undo_(std::move(undo)) {}
  ~OnExit() { undo_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F undo_;
};

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold for non-ASCII
           // text, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Names are tried before ids, so a parameter whose name is a number wins over another with that
// id. Of several equal names the first is taken.
std::optional<cth::ParamInfoCopy> find_param(const std::vector<cth::ParamInfoCopy>& params,
                                             std::string_view wanted) {
  for (const auto& info : params) {
    if (same_text_ignoring_case(info.name, wanted)) return info;
  }
  clap_id id = 0;
  const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), id);
  if (ec == std::errc() && end == wanted.data() + wanted.size()) {
    for (const auto& info : params) {
      if (info.id == id) return info;
    }
  }
  return std::nullopt;
}

std::string param_names(const std::vector<cth::ParamInfoCopy>& params) {
  std::string names;
  for (const auto& info : params) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

// The plug-in's main ports must carry the file's channels; a plug-in with configurable ports
// is asked for that layout on both sides.
base::Status<std::string> match_channels(cth::PluginDriver& driver, uint32_t channels) {
  const auto inputs = driver.audio_ports(true);
  const auto outputs = driver.audio_ports(false);
  // The input width alone decides here; the output may have another width, which render_audio
  // reads afterwards.
  if (!inputs.empty() && !outputs.empty() && inputs[0].channel_count == channels) {
    return base::Unit{};
  }
  const auto* configurable = driver.extension<clap_plugin_configurable_audio_ports_t>(
      CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
  // Layouts wider than stereo are requested by channel count alone, with a null port type.
  const char* port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
  const clap_audio_port_configuration_request_t requests[] = {
      {true, 0, channels, port_type, nullptr},
      {false, 0, channels, port_type, nullptr},
  };
  if (configurable == nullptr ||
      !configurable->apply_configuration(driver.plugin(), requests, 2)) {
    return base::err(fmt::format("The plug-in does not take audio with {} channel{}", channels,
                                 channels == 1 ? "" : "s"));
  }
  return base::Unit{};
}

// Saves the plug-in's state, edits the bytes and loads the result back. An empty request returns
// first, so a plug-in of another kind can be rendered as long as no such setting is asked for.
base::Status<std::string> apply_settings(cth::PluginDriver& driver,
                                         const BrimletSettingsRequest& request) {
  if (request.empty()) return base::Unit{};
  cth::MemoryOStream saved;
  if (!driver.save(saved)) return base::err("The plug-in did not save its state");
  auto edited = apply_brimlet_settings(saved.bytes, request);
  if (!edited.ok()) return base::err(std::move(edited).error());
  cth::MemoryIStream load(std::move(edited).value());
  if (!driver.load(load)) return base::err("The plug-in refused the state with the settings");
  return base::Unit{};
}

struct ResolvedParam {
  clap_id id;
  double value;
};

// Looks up every setting and has the plug-in convert its text, so a wrong name or value fails
// before activation. The order is kept: a parameter given twice yields two entries, the later one
// last.
base::Result<std::vector<ResolvedParam>, std::string> resolve_params(
    const cth::PluginDriver& driver, const std::vector<ParamSetting>& settings) {
  std::vector<cth::ParamInfoCopy> params;
  const uint32_t count = driver.param_count();
  for (uint32_t i = 0; i < count; ++i) {
    if (auto info = driver.param_info(i)) params.push_back(*info);
  }
  std::vector<ResolvedParam> resolved;
  for (const auto& setting : settings) {
    const auto info = find_param(params, setting.param);
    if (!info) {
      return base::err(fmt::format("Unknown parameter: {} (one of {})", setting.param,
                                   param_names(params)));
    }
    const auto value = driver.text_to_value(info->id, setting.value.c_str());
    if (!value) {
      return base::err(fmt::format("{} does not take the value {}", info->name, setting.value));
    }
    resolved.push_back({info->id, *value});
  }
  return resolved;
}

// Feeds the file block by block and shifts the output back by the latency, so that it lines up
// with the input and has its length. The plug-in must already be activated and processing.
base::Result<AudioData, std::string> process_file(cth::PluginDriver& driver,
                                                  const AudioData& input, uint32_t latency,
                                                  uint32_t block, uint32_t output_channels,
                                                  const std::vector<ResolvedParam>& params) {
  const uint32_t in_channels = input.channel_count();
  const uint64_t frames = input.frame_count();
  // Run the latency out past the end so that the last input frames reach the output.
  const uint64_t wanted = frames + latency;
  // Rounds up to whole blocks: 1000 frames with latency 100 and block 512 give (1100 + 511) / 512
  // = 3.
  const uint64_t blocks = (wanted + block - 1) / block;

  cth::AudioPorts in_ports({in_channels}, block, true, false);
  cth::AudioPorts out_ports({output_channels}, block, true, false);
  cth::InputEventList first_events;
  // Time 0 puts each value at the first frame of the block, so the whole render uses it.
  for (const auto& p : params) first_events.add(clap_test_host::make_param_value_event(0, p.id, p.value));
  cth::InputEventList no_events;
  cth::OutputEventList out_events;

  AudioData output;
  output.sample_rate = input.sample_rate;
  output.channels.assign(output_channels, std::vector<float>(frames));
  cth::Transport transport;
  for (uint64_t b = 0; b < blocks; ++b) {
    const uint64_t start = b * block;
    for (uint32_t c = 0; c < in_channels; ++c) {
      float* dst = in_ports.channel32(0, c);
      for (uint32_t i = 0; i < block; ++i) {
        // Silence fills the rest of the last input block and the blocks that run out the latency.
        dst[i] = start + i < frames ? input.channels[c][start + i] : 0.0f;
      }
    }
    transport.seconds = static_cast<double>(start) / input.sample_rate;
    // At a tempo of 120, 2 seconds give 2 * 120 / 60 = 4 beats.
    transport.beats = transport.seconds * transport.tempo / 60.0;
    const clap_event_transport_t transport_event = cth::make_transport_event(transport);
    // Events from the plug-in are not used; clearing keeps them from piling up over the file.
    out_events.events.clear();
    const clap_process_status status =
        driver.process(block, &in_ports, &out_ports, b == 0 ? &first_events : &no_events,
                       &out_events, &transport_event);
    if (status == CLAP_PROCESS_ERROR) {
      return base::err(fmt::format("The plug-in failed to process the block at frame {}", start));
    }
    for (uint32_t c = 0; c < output_channels; ++c) {
      const float* src = out_ports.channel32(0, c);
      for (uint32_t i = 0; i < block; ++i) {
        const uint64_t at = start + i;
        // The first test also guards the unsigned subtraction, which would wrap for earlier
        // frames. With latency 100 and 1000 input frames, plug-in frames 100 to 1099 become output
        // frames 0 to 999 and the rest is dropped.
        if (at >= latency && at - latency < frames) output.channels[c][at - latency] = src[i];
      }
    }
  }
  return output;
}

}  // namespace

base::Result<RenderReport, std::string> render_audio(const AudioData& input,
                                                     const RenderOptions& options) {
  if (options.block_size < kMinBlockSize || options.block_size > kMaxBlockSize) {
    return base::err(fmt::format("The block size must be from {} to {} frames", kMinBlockSize,
                                 kMaxBlockSize));
  }
  if (input.channel_count() == 0) return base::err("The input has no channels");

  auto opened = cth::Bundle::open(options.bundle_path);
  if (!opened.ok()) return base::err(std::move(opened).error());
  cth::Bundle& bundle = *opened.value();
  if (!bundle.init()) {
    return base::err(fmt::format("The entry of {} did not initialise", options.bundle_path));
  }
  // Declared before the guard that destroys the plug-in, so it runs after it: the plug-in is gone
  // before the bundle is deinitialised.
  OnExit deinit([&bundle] { bundle.deinit(); });

  auto descriptors = bundle.descriptors();
  if (!descriptors.ok()) return base::err(std::move(descriptors).error());
  const cth::DescriptorInfo* descriptor = nullptr;
  for (const auto& d : descriptors.value()) {
    if (!descriptor && (!options.plugin_id || d.id == *options.plugin_id)) descriptor = &d;
  }
  if (descriptor == nullptr) {
    return base::err(options.plugin_id
                         ? fmt::format("The bundle has no plug-in {}", *options.plugin_id)
                         : std::string("The bundle lists no plug-in"));
  }

  RenderReport report;
  report.plugin_id = descriptor->id;
  report.plugin_name = descriptor->name;
  report.plugin_version = descriptor->version;

  cth::TestHost host("clap-render");
  const clap_plugin_factory_t* factory = bundle.plugin_factory();
  const clap_plugin_t* plugin = factory->create_plugin(factory, host.get(), report.plugin_id.c_str());
  if (plugin == nullptr) return base::err(fmt::format("The bundle did not create {}", report.plugin_id));
  cth::PluginDriver driver(plugin);
  // Set before init, so a plug-in that fails to initialise is destroyed as well.
  OnExit destroy([&driver] { driver.destroy(); });
  if (!driver.init()) return base::err(fmt::format("{} did not initialise", report.plugin_name));

  if (auto status = match_channels(driver, input.channel_count()); !status.ok()) {
    return base::err(std::move(status).error());
  }
  // Read again after match_channels, since a new port configuration can change the output width.
  const auto outputs = driver.audio_ports(false);
  if (outputs.empty() || outputs[0].channel_count == 0) {
    return base::err("The plug-in has no audio output");
  }
  if (auto status = apply_settings(driver, options.settings); !status.ok()) {
    return base::err(std::move(status).error());
  }
  auto params = resolve_params(driver, options.params);
  if (!params.ok()) return base::err(std::move(params).error());

  // A file render is an offline bounce; a plug-in without the render extension simply
  // renders as it would in real time.
  driver.render_set(CLAP_RENDER_OFFLINE);
  // The range given here has to contain every block that process_file sends, and those all have
  // block_size frames.
  if (!driver.activate(input.sample_rate, kMinBlockSize, options.block_size)) {
    return base::err(fmt::format("{} did not activate at {} Hz", report.plugin_name,
                                 input.sample_rate));
  }
  // CLAP lets the latency change during activation, so an earlier reading could differ.
  report.latency = driver.latency();
  if (!driver.start_processing()) {
    // The guards destroy the plug-in but do not deactivate it, and CLAP requires that first.
    driver.deactivate();
    return base::err(fmt::format("{} did not start processing", report.plugin_name));
  }
  auto output = process_file(driver, input, report.latency, options.block_size,
                             outputs[0].channel_count, params.value());
  // Stopped and deactivated before the result is looked at, so a failed block takes the same path.
  driver.stop_processing();
  driver.deactivate();
  if (!output.ok()) return base::err(std::move(output).error());
  report.output = std::move(output).value();
  return report;
}

}  // namespace clap_render
