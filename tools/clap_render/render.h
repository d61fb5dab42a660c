// Renders an audio file through a CLAP bundle as a host bounces a track offline: load the
// bundle, create and initialise the plug-in, set its device settings through its saved state,
// activate, process the whole file in fixed blocks (parameter values sent as events at the
// start of the first block), and hand back the output with the plug-in's latency removed.
// Main thread; one render at a time per process is what the plug-in bundles expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "clap_render/audio_file.h"
#include "clap_render/brimlet_settings.h"

namespace clap_render {

// A parameter by its name (any case) or its decimal id, and a value as the plug-in reads
// typed text ("-1.5", "-1.5 dB", "On").
struct ParamSetting {
  std::string param;
  std::string value;
};

struct RenderOptions {
  std::string bundle_path;
  // None: the bundle's first plug-in.
  std::optional<std::string> plugin_id;
  std::vector<ParamSetting> params;
  BrimletSettingsRequest settings;
  // Every block has this many frames (from 32 to 8192); the end is padded with silence.
  uint32_t block_size = 512;
};

struct RenderReport {
  std::string plugin_id;
  std::string plugin_name;
  std::string plugin_version;
  // As the plug-in reported it after activation; removed from the output.
  uint32_t latency = 0;
  // As long as the input, with the plug-in's output channel count.
  AudioData output;
};

inline constexpr uint32_t kMinBlockSize = 32;
inline constexpr uint32_t kMaxBlockSize = 8192;

base::Result<RenderReport, std::string> render_audio(const AudioData& input,
                                                     const RenderOptions& options);

}  // namespace clap_render
