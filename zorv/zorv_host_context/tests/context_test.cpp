#include "zorv_host_context/context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zorv_host_context {
namespace {

using V = std::optional<HostVersion>;
constexpr V kNoVersion = std::nullopt;
constexpr const char* kPlainHost = "/usr/local/bin/somehost";

TEST(PluginFormat, DetectedFromTheWrapperMarkInTheHostName) {
  const struct {
    std::optional<std::string_view> name;
    PluginFormat format;
  } cases[] = {
      {std::nullopt, PluginFormat::Clap},
      {"Bitwig Studio", PluginFormat::Clap},
      {"Cubase (CLAP-as-VST3)", PluginFormat::Vst3},
      {"cubase (clap-as-vst3)", PluginFormat::Vst3},
      {"Logic Pro (CLAP-as-AUv2)", PluginFormat::Au},
      {"Pro Tools (CLAP-as-AAX)", PluginFormat::Aax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("<absent>"));
    EXPECT_EQ(PluginFormat::detect(c.name), c.format);
  }
}

struct RefineCase {
  const char* executable;
  std::optional<std::string_view> clap_name;
  const char* name;
  HostKind kind;
  V version;
};

TEST(HostContext, ClapHostNameRefinesTheExecutableHost) {
  const RefineCase cases[] = {
      {kPlainHost, "Logic Pro (CLAP-as-AUv2)", "Apple Logic", HostKind::AppleLogic, kNoVersion},
      {kPlainHost, "Logic Pro 11 (CLAP-as-AUv2)", "Apple Logic", HostKind::AppleLogic,
       kNoVersion},
      // Only "<product>" or "<product> <digit>..." names an Apple host.
      {kPlainHost, "Logic Pro X (CLAP-as-AUv2)", "Unknown", HostKind::Unknown, kNoVersion},
      {kPlainHost, "GarageBand 10 (CLAP-as-AUv2)", "Apple GarageBand", HostKind::AppleGarageBand,
       kNoVersion},
      {kPlainHost, "GarageBandX (CLAP-as-AUv2)", "Unknown", HostKind::Unknown, kNoVersion},
      // No version in the name: the executable's version stays when the family agrees...
      {"/Applications/Cubase 10.5.app/Contents/MacOS/Cubase 10.5", "Cubase (CLAP-as-VST3)",
       "Steinberg Cubase", HostKind::SteinbergCubase, HostVersion{10, 5}},
      // ...and is dropped when it does not.
      {"/Applications/Live 11.app/Contents/MacOS/Live", "Cubase (CLAP-as-VST3)",
       "Steinberg Cubase", HostKind::SteinbergCubase, kNoVersion},
      {"/Applications/Cubase 10.5.app/Contents/MacOS/Cubase 10.5", "Nuendo 4 (CLAP-as-VST3)",
       "Steinberg Nuendo 4", HostKind::SteinbergNuendo, HostVersion{4, std::nullopt}},
      // The suffix must match byte for byte, at the very end.
      {kPlainHost, "Cubase (clap-as-vst3)", "Unknown", HostKind::Unknown, kNoVersion},
      {kPlainHost, "Cubase (CLAP-as-VST3) extra", "Unknown", HostKind::Unknown, kNoVersion},
      {kPlainHost, " (CLAP-as-VST3)", "Unknown", HostKind::Unknown, kNoVersion},
      // A native CLAP host name is matched whole.
      {kPlainHost, "Bitwig Studio", "Bitwig Studio", HostKind::BitwigStudio, kNoVersion},
      {kPlainHost, "Some Unknown DAW", "Unknown", HostKind::Unknown, kNoVersion},
      {kPlainHost, std::nullopt, "Unknown", HostKind::Unknown, kNoVersion},
      // A validator keeps itself whatever the host name says.
      {"/usr/bin/auvaltool", "Logic Pro (CLAP-as-AUv2)", "auval", HostKind::AppleAuval,
       kNoVersion},
  };
  for (const RefineCase& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " / " + std::string(c.clap_name.value_or("<absent>")));
    DetectedHost from_exe = detect_host_from_path(c.executable);
    DetectedHost host = refine_with_clap_host_name(from_exe, PluginFormat::detect(c.clap_name),
                                                   c.clap_name);
    EXPECT_EQ(host.name, c.name);
    EXPECT_EQ(host.kind, c.kind);
    EXPECT_EQ(host.version, c.version);
    // The identity of the process is always the executable's.
    EXPECT_EQ(host.process_name, from_exe.process_name);
    EXPECT_EQ(host.executable_path, from_exe.executable_path);
  }
}

TEST(HostContext, AuHostIdentifierNamesTheAppleHostUnderAuOnly) {
  const struct {
    PluginFormat format;
    const char* executable;
    std::optional<std::string> identifier;
    const char* name;
    HostKind kind;
  } cases[] = {
      {PluginFormat::Au, kPlainHost, "com.apple.garageband", "Apple GarageBand",
       HostKind::AppleGarageBand},
      {PluginFormat::Au, kPlainHost, "com.apple.logic.pro", "Apple Logic", HostKind::AppleLogic},
      {PluginFormat::Au, kPlainHost, "com.apple.mainstage", "Apple MainStage",
       HostKind::AppleMainstage},
      {PluginFormat::Au, kPlainHost, "com.apple.GarageBand", "Unknown", HostKind::Unknown},
      {PluginFormat::Au, kPlainHost, std::nullopt, "Unknown", HostKind::Unknown},
      {PluginFormat::Vst3, kPlainHost, "com.apple.logic.pro", "Unknown", HostKind::Unknown},
      {PluginFormat::Au, "/usr/bin/auvaltool", "com.apple.logic.pro", "auval",
       HostKind::AppleAuval},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier.value_or("<none>"));
    HostContext context(detect_host_from_path(c.executable), c.format, SystemContext{});
    context.au_host_identifier_writer().set(c.identifier);
    DetectedHost host = context.host();
    EXPECT_EQ(host.name, c.name);
    EXPECT_EQ(host.kind, c.kind);
    EXPECT_EQ(host.version, kNoVersion);
    EXPECT_EQ(host.executable_path, c.executable);
    // The stored host, and with it the validation answer, is never remapped.
    EXPECT_EQ(context.detected(), detect_host_from_path(c.executable));
  }
}

TEST(HostContext, CopiesShareTheAuHostIdentifier) {
  HostContext original(detect_host_from_path(kPlainHost), PluginFormat::Au, SystemContext{});
  HostContext copy = original;
  original.au_host_identifier_writer().set("com.apple.logic.pro");
  EXPECT_EQ(copy.host().kind, HostKind::AppleLogic);
  copy.au_host_identifier_writer().set(std::nullopt);
  EXPECT_EQ(original.host().kind, HostKind::Unknown);
}

TEST(HostContext, DetectCurrentLooksAtThisProcess) {
  HostContext context = HostContext::detect_current("Bitwig Studio");
  EXPECT_EQ(context.format(), PluginFormat::Clap);
  EXPECT_EQ(context.detected().name, "Bitwig Studio");
  EXPECT_EQ(context.detected().process_name, "zorv_host_context_tests");
#if defined(__linux__)
  EXPECT_EQ(context.detected().executable_path,
            std::filesystem::read_symlink("/proc/self/exe").string());
#endif
  EXPECT_EQ(context.system().os_name, "linux");
  EXPECT_FALSE(context.is_validation_or_scan_host());
}

}  // namespace
}  // namespace zorv_host_context
