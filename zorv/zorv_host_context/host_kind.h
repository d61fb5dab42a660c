// The host application families the plug-in can tell apart, each with the fixed family id
// that the editor page receives. Pure values; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorv_host_context {

// The byte values are fixed: pages and diagnostics see the family ids derived from them.
enum class HostKind : uint8_t {
  AbletonLive = 0,
  AdobeAudition = 1,
  AdobePremiere = 2,
  AppleAuLab = 3,
  AppleAuval = 4,
  AppleFinalCut = 5,
  AppleGarageBand = 6,
  AppleInfoHelper = 7,
  AppleLogic = 8,
  AppleMainstage = 9,
  Ardour = 10,
  BitwigStudio = 11,
  CakewalkByBandlab = 12,
  CakewalkSonar = 13,
  DavinciResolve = 14,
  DigitalPerformer = 15,
  FlStudio = 16,
  JuceAudioPluginHost = 17,
  Luna = 18,
  MagixSamplitude = 19,
  MagixSequoia = 20,
  MuseReceptor = 21,
  NiMaschine = 22,
  Pluginval = 23,
  ProTools = 24,
  Pyramix = 25,
  Reason = 26,
  Renoise = 27,
  Reaper = 28,
  Sadie = 29,
  SteinbergCubase = 30,
  SteinbergCubaseBridged = 31,
  SteinbergNuendo = 32,
  SteinbergTestHost = 33,
  SteinbergWavelab = 34,
  StudioOne = 35,
  Tracktion = 36,
  TracktionWaveform = 37,
  VbVstScanner = 38,
  ViennaEnsemblePro = 39,
  Waveburner = 40,
  Unknown = 41,
};

inline constexpr int kHostKindCount = 42;

// "ableton-live", "steinberg-cubase", ...; a byte outside the set reads "unknown".
std::string_view host_family_id(HostKind kind);

}  // namespace zorv_host_context
