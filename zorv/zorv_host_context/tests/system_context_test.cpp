#include "zorv_host_context/system_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorv_host_context {
namespace {

TEST(SystemContext, OsVersionComesFromANonEmptyProductVersionString) {
  const struct {
    const char* file;
    std::optional<std::string> version;
  } cases[] = {
      {"data/SystemVersion.plist", "13.4.1"},
      {"data/binary.plist", "14.2"},
      {"data/empty_version.plist", std::nullopt},
      {"data/number_version.plist", std::nullopt},
      {"data/array_root.plist", std::nullopt},
      {"data/malformed.plist", std::nullopt},
      {"data/does_not_exist.plist", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(read_os_version(c.file), c.version);
  }
}

TEST(SystemContext, DetectGivesTheFixedNamesAndTheSameAnswerEachTime) {
  SystemContext first = SystemContext::detect();
  EXPECT_EQ(first.os_name, "macos");
  EXPECT_EQ(first.os_arch, SystemContext::kBuildArch);
  EXPECT_EQ(SystemContext::detect().os_version, first.os_version);
#if !defined(__APPLE__)
  EXPECT_EQ(first.os_version, std::nullopt);  // no SystemVersion.plist off macOS
#endif
}

}  // namespace
}  // namespace zorv_host_context
