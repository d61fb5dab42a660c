// Brimlet Pro's device settings (oversampling, strict ceiling, phase mode, factory preset)
// as a host sets them: they are no parameters, so the renderer takes the project state the
// plug-in saved, puts the requested settings into its custom properties (and a preset's
// values into its parameters) and hands the state back. Pure; main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace clap_render {

struct BrimletSettingsRequest {
  // Command texts: "off", "balanced", "quality", "custom", "ultra", "maximum".
  std::optional<std::string> oversampling = std::nullopt;
  // "off", "hard_clip", "limiter".
  std::optional<std::string> strict_ceiling = std::nullopt;
  // "linear_phase", "minimum_phase".
  std::optional<std::string> phase_mode = std::nullopt;
  // A factory preset id, e.g. "mastering-gentle": its seven values and the active preset.
  std::optional<std::string> preset = std::nullopt;

  bool empty() const { return !oversampling && !strict_ceiling && !phase_mode && !preset; }
};

// The saved state with the request applied; the other settings and parameters stay as saved.
// Refuses an unknown text or preset id (naming it and the accepted ones) and a state that is
// not Brimlet Pro's.
base::Result<std::vector<uint8_t>, std::string> apply_brimlet_settings(
    std::span<const uint8_t> saved_state, const BrimletSettingsRequest& request);

// The factory preset ids, comma-separated, for messages and the usage text.
std::string factory_preset_ids();

}  // namespace clap_render
