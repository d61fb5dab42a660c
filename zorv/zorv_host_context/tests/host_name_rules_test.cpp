#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zorv_host_context/detected_host.h"
#include "zorv_host_context/host_kind.h"

namespace zorv_host_context {
namespace {

using V = std::optional<HostVersion>;
constexpr V kNoVersion = std::nullopt;
constexpr V major(uint16_t m) { return HostVersion{m, std::nullopt}; }
constexpr V major_minor(uint16_t m, uint16_t n) { return HostVersion{m, n}; }

struct PathCase {
  const char* path;
  const char* process_name;
  const char* name;
  HostKind kind;
  V version;
  bool validation;
};

TEST(HostNameRules, ExecutablePathsGiveTheFirstMatchingRule) {
  const PathCase cases[] = {
      // Path rules for versioned Cubase beat the name rules (the name "Cubase 10" is no 4 to 7).
      {"/Applications/Cubase 10.app/Contents/MacOS/Cubase 10", "Cubase 10", "Steinberg Cubase 10",
       HostKind::SteinbergCubase, major(10), false},
      {"/Applications/Cubase 8.5.app/Contents/MacOS/Cubase 8.5", "Cubase 8.5",
       "Steinberg Cubase 8.5", HostKind::SteinbergCubase, major_minor(8, 5), false},
      {"/Applications/Cubase 7.app/Contents/MacOS/Cubase 7", "Cubase 7", "Steinberg Cubase 7",
       HostKind::SteinbergCubase, major(7), false},
      {"/Applications/Nuendo 4.app/Contents/MacOS/NUENDO 4", "NUENDO 4", "Steinberg Nuendo 4",
       HostKind::SteinbergNuendo, major(4), false},
      {"/Applications/Ableton/Live", "Live", "Ableton Live", HostKind::AbletonLive, kNoVersion,
       false},
      // An earlier path rule wins over a later name rule.
      {"/Applications/Ableton Live 11 Suite.app/Contents/MacOS/REAPER", "REAPER",
       "Ableton Live 11", HostKind::AbletonLive, major(11), false},
      // "live" anywhere in the process name is enough.
      {"/usr/local/bin/Deliverer", "Deliverer", "Ableton Live", HostKind::AbletonLive, kNoVersion,
       false},
      {"/Applications/Bitwig Studio.app/Contents/MacOS/BitwigPluginHost-X64-SSE41",
       "BitwigPluginHost-X64-SSE41", "Bitwig Studio", HostKind::BitwigStudio, kNoVersion, false},
      {"/opt/xbitwig", "xbitwig", "Unknown", HostKind::Unknown, kNoVersion, false},
      {"/Applications/Final Cut Pro Trial.app/Contents/MacOS/Final Cut Pro Trial",
       "Final Cut Pro Trial", "Final Cut", HostKind::AppleFinalCut, kNoVersion, false},
      {"/Applications/Waveform 12.app/Contents/MacOS/Waveform 12", "Waveform 12",
       "Tracktion Waveform", HostKind::TracktionWaveform, kNoVersion, false},
      {"/Applications/LUNA.app/Contents/MacOS/LUNA", "LUNA", "LUNA", HostKind::Luna, kNoVersion,
       false},
      {"/Applications/Pro Tools.app/Contents/MacOS/Pro Tools", "Pro Tools", "ProTools",
       HostKind::ProTools, kNoVersion, false},
      // Validators and scanners.
      {"/usr/bin/auvaltool", "auvaltool", "auval", HostKind::AppleAuval, kNoVersion, true},
      {"/opt/pluginval.app/Contents/MacOS/pluginval", "pluginval", "pluginval",
       HostKind::Pluginval, kNoVersion, true},
      {"/tools/AAXVal_Mac", "AAXVal_Mac", "Unknown", HostKind::Unknown, kNoVersion, true},
      {"/tools/MyAAXVal_", "MyAAXVal_", "Unknown", HostKind::Unknown, kNoVersion, false},
      {"/tools/Plugin VALIDATOR", "Plugin VALIDATOR", "Unknown", HostKind::Unknown, kNoVersion,
       true},
      {"/work/target/debug/xtask", "xtask", "Unknown", HostKind::Unknown, kNoVersion, true},
      // Paths without a usable last component.
      {"", "", "Unknown", HostKind::Unknown, kNoVersion, false},
      {"/usr/bin/", "bin", "Unknown", HostKind::Unknown, kNoVersion, false},
      {"/", "", "Unknown", HostKind::Unknown, kNoVersion, false},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    DetectedHost host = detect_host_from_path(c.path);
    EXPECT_EQ(host.name, c.name);
    EXPECT_EQ(host.kind, c.kind);
    EXPECT_EQ(host.version, c.version);
    EXPECT_EQ(host.process_name, c.process_name);
    EXPECT_EQ(host.executable_path, c.path);
    EXPECT_EQ(host.is_validation_or_scan_host(), c.validation);
  }
}

// The comparison other modules tell a host by (the adapter's Qtractor rules): ASCII letters
// fold, and nothing else does; a UTF-8 "É" is not an "é" although their last bytes differ by
// the case bit alone.
TEST(HostNameRules, NameStartsWithFoldsAsciiLettersOnly) {
  const struct {
    const char* name;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"qtractorClapPlugin", "qtractor", true},
      {"QTRACTOR", "qtractor", true},
      {"qtrac", "qtractor", false},
      {"", "qtractor", false},
      {"Not qtractor", "qtractor", false},
      {"CAF\xC3\x89 Host", "caf\xC3\xA9", false},
      {"caf\xC3\xA9 Host", "CAF\xC3\xA9", true},
      {"[Host", "{host", false},  // '[' and '{' differ by the case bit too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host_name_starts_with(c.name, c.prefix), c.starts);
  }
}

TEST(HostNameRules, KindsOutsideTheRulesStillCountAsScanners) {
  for (HostKind kind : {HostKind::SteinbergTestHost, HostKind::VbVstScanner}) {
    DetectedHost host;
    host.kind = kind;
    EXPECT_TRUE(host.is_validation_or_scan_host());
  }
}

TEST(HostNameRules, FamilyIds) {
  EXPECT_EQ(host_family_id(HostKind::AbletonLive), "ableton-live");
  EXPECT_EQ(host_family_id(HostKind::JuceAudioPluginHost), "juce-audio-plugin-host");
  EXPECT_EQ(host_family_id(HostKind::SteinbergCubaseBridged), "steinberg-cubase-bridged");
  EXPECT_EQ(host_family_id(HostKind::Waveburner), "waveburner");
  EXPECT_EQ(host_family_id(HostKind::Unknown), "unknown");
  EXPECT_EQ(host_family_id(static_cast<HostKind>(200)), "unknown");
}

TEST(HostNameRules, PathsWithInvalidUtf8AreReplacedNotDropped) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"cut\xE2\x82", "cut\xEF\xBF\xBD"},                                  // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},           // surrogate
      {"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);

  DetectedHost host = detect_host_from_path("/Apps/Li\xFFve/Reaper\xFF");
  EXPECT_EQ(host.process_name, "Reaper\xEF\xBF\xBD");
  EXPECT_EQ(host.name, "Reaper");
}

}  // namespace
}  // namespace zorv_host_context
