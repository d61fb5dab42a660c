#include <array>

#include "zorv_host_context/src/ascii_fold.h"
#include "zorv_host_context/detected_host.h"

namespace zorv_host_context {
namespace {

enum class Looks : uint8_t { Path, Name };
enum class Test : uint8_t { Contains, StartsWith };

struct Rule {
  Looks looks;
  Test test;
  std::string_view pattern;  // lower case
  std::string_view name;
  HostKind kind;
  int major;  // -1: no version
  int minor;  // -1: major only
};

using K = HostKind;
constexpr Looks P = Looks::Path;
constexpr Looks N = Looks::Name;
constexpr Test C = Test::Contains;
constexpr Test S = Test::StartsWith;

// Order matters: specific versions come before the bare product, so the first hit decides.
constexpr std::array kRules = {
    Rule{P, C, "final cut pro.app", "Final Cut", K::AppleFinalCut, -1, -1},
    Rule{P, C, "final cut pro trial.app", "Final Cut", K::AppleFinalCut, -1, -1},
    Rule{P, C, "live 6", "Ableton Live 6", K::AbletonLive, 6, -1},
    Rule{P, C, "live 7", "Ableton Live 7", K::AbletonLive, 7, -1},
    Rule{P, C, "live 8", "Ableton Live 8", K::AbletonLive, 8, -1},
    Rule{P, C, "live 9", "Ableton Live 9", K::AbletonLive, 9, -1},
    Rule{P, C, "live 10", "Ableton Live 10", K::AbletonLive, 10, -1},
    Rule{P, C, "live 11", "Ableton Live 11", K::AbletonLive, 11, -1},
    Rule{N, C, "live", "Ableton Live", K::AbletonLive, -1, -1},
    Rule{N, C, "audition", "Adobe Audition", K::AdobeAudition, -1, -1},
    Rule{N, C, "adobe premiere", "Adobe Premiere", K::AdobePremiere, -1, -1},
    Rule{N, C, "garageband", "Apple GarageBand", K::AppleGarageBand, -1, -1},
    Rule{N, C, "logic", "Apple Logic", K::AppleLogic, -1, -1},
    Rule{N, C, "mainstage", "Apple MainStage", K::AppleMainstage, -1, -1},
    Rule{N, C, "au lab", "AU Lab", K::AppleAuLab, -1, -1},
    Rule{N, C, "pro tools", "ProTools", K::ProTools, -1, -1},
    Rule{N, C, "nuendo 3", "Steinberg Nuendo 3", K::SteinbergNuendo, 3, -1},
    Rule{N, C, "nuendo 4", "Steinberg Nuendo 4", K::SteinbergNuendo, 4, -1},
    Rule{N, C, "nuendo 5", "Steinberg Nuendo 5", K::SteinbergNuendo, 5, -1},
    Rule{N, C, "nuendo", "Steinberg Nuendo", K::SteinbergNuendo, -1, -1},
    Rule{N, C, "cubase 4", "Steinberg Cubase 4", K::SteinbergCubase, 4, -1},
    Rule{N, C, "cubase 5", "Steinberg Cubase 5", K::SteinbergCubase, 5, -1},
    Rule{N, C, "cubase 6", "Steinberg Cubase 6", K::SteinbergCubase, 6, -1},
    Rule{N, C, "cubase 7", "Steinberg Cubase 7", K::SteinbergCubase, 7, -1},
    Rule{P, C, "cubase 8.5.app", "Steinberg Cubase 8.5", K::SteinbergCubase, 8, 5},
    Rule{P, C, "cubase 8.app", "Steinberg Cubase 8", K::SteinbergCubase, 8, -1},
    Rule{P, C, "cubase 9.5.app", "Steinberg Cubase 9.5", K::SteinbergCubase, 9, 5},
    Rule{P, C, "cubase 9.app", "Steinberg Cubase 9", K::SteinbergCubase, 9, -1},
    Rule{P, C, "cubase 10.5.app", "Steinberg Cubase 10.5", K::SteinbergCubase, 10, 5},
    Rule{P, C, "cubase 10.app", "Steinberg Cubase 10", K::SteinbergCubase, 10, -1},
    Rule{N, C, "cubase", "Steinberg Cubase", K::SteinbergCubase, -1, -1},
    Rule{P, C, "wavelab 7", "Steinberg Wavelab 7", K::SteinbergWavelab, 7, -1},
    Rule{P, C, "wavelab 8", "Steinberg Wavelab 8", K::SteinbergWavelab, 8, -1},
    Rule{N, C, "wavelab", "Steinberg Wavelab", K::SteinbergWavelab, -1, -1},
    Rule{N, C, "waveburner", "WaveBurner", K::Waveburner, -1, -1},
    Rule{P, C, "digital performer", "DigitalPerformer", K::DigitalPerformer, -1, -1},
    Rule{N, C, "reaper", "Reaper", K::Reaper, -1, -1},
    Rule{N, C, "reason", "Reason", K::Reason, -1, -1},
    Rule{P, C, "studio one", "Studio One", K::StudioOne, -1, -1},
    Rule{N, S, "waveform", "Tracktion Waveform", K::TracktionWaveform, -1, -1},
    Rule{P, C, "tracktion 3", "Tracktion 3", K::Tracktion, 3, -1},
    Rule{N, C, "tracktion", "Tracktion", K::Tracktion, -1, -1},
    Rule{N, C, "renoise", "Renoise", K::Renoise, -1, -1},
    Rule{N, C, "resolve", "DaVinci Resolve", K::DavinciResolve, -1, -1},
    Rule{N, S, "bitwig", "Bitwig Studio", K::BitwigStudio, -1, -1},
    Rule{N, C, "osxfl", "FL Studio", K::FlStudio, -1, -1},
    Rule{N, C, "pluginval", "pluginval", K::Pluginval, -1, -1},
    Rule{N, C, "audiopluginhost", "JUCE AudioPluginHost", K::JuceAudioPluginHost, -1, -1},
    Rule{P, C, "luna.app", "LUNA", K::Luna, -1, -1},
    Rule{N, C, "luna", "LUNA", K::Luna, -1, -1},
    Rule{N, C, "maschine", "NI Maschine", K::NiMaschine, -1, -1},
    Rule{N, C, "vienna ensemble pro", "Vienna Ensemble Pro", K::ViennaEnsemblePro, -1, -1},
    Rule{N, C, "auvaltool", "auval", K::AppleAuval, -1, -1},
    Rule{N, C, "com.apple.audio.infohelper", "com.apple.audio.InfoHelper", K::AppleInfoHelper,
         -1, -1},
};

}  // namespace

bool host_name_starts_with(std::string_view name, std::string_view prefix) {
  return starts_with_folded(name, prefix);
}

std::optional<HostMatch> match_host_name(std::string_view path, std::string_view process_name) {
  for (const Rule& rule : kRules) {
    std::string_view subject = rule.looks == Looks::Path ? path : process_name;
    bool hit = rule.test == Test::Contains ? contains_folded(subject, rule.pattern)
                                           : starts_with_folded(subject, rule.pattern);
    if (!hit) continue;
    std::optional<HostVersion> version;
    if (rule.major >= 0) {
      version = HostVersion{static_cast<uint16_t>(rule.major),
                            rule.minor >= 0 ? std::optional<uint16_t>(rule.minor) : std::nullopt};
    }
    return HostMatch{rule.name, version, rule.kind};
  }
  return std::nullopt;
}

}  // namespace zorv_host_context
