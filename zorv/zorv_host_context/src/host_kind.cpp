#include "zorv_host_context/host_kind.h"

#include <array>

namespace zorv_host_context {

std::string_view host_family_id(HostKind kind) {
  static constexpr std::array<std::string_view, kHostKindCount> kIds = {
      "ableton-live",        "adobe-audition",         "adobe-premiere",
      "apple-au-lab",        "apple-auval",            "apple-final-cut",
      "apple-garage-band",   "apple-info-helper",      "apple-logic",
      "apple-mainstage",     "ardour",                 "bitwig-studio",
      "cakewalk-by-bandlab", "cakewalk-sonar",         "davinci-resolve",
      "digital-performer",   "fl-studio",              "juce-audio-plugin-host",
      "luna",                "magix-samplitude",       "magix-sequoia",
      "muse-receptor",       "ni-maschine",            "pluginval",
      "pro-tools",           "pyramix",                "reason",
      "renoise",             "reaper",                 "sadie",
      "steinberg-cubase",    "steinberg-cubase-bridged", "steinberg-nuendo",
      "steinberg-test-host", "steinberg-wavelab",      "studio-one",
      "tracktion",           "tracktion-waveform",     "vb-vst-scanner",
      "vienna-ensemble-pro", "waveburner",             "unknown",
  };
  auto index = static_cast<size_t>(kind);
  return index < kIds.size() ? kIds[index] : kIds.back();
}

}  // namespace zorv_host_context
