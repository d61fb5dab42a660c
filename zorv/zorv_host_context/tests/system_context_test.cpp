#include "zorv_host_context/system_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_host_context {
namespace {

TEST(SystemContext, OsVersionIsTheVersionIdOfTheFirstOsReleaseFileThatExists) {
  const struct {
    std::vector<std::string_view> files;
    std::optional<std::string> version;
  } cases[] = {
      {{"data/debian.os-release"}, "12"},
      {{"data/unquoted.os-release"}, "22.04"},  // a comment, indentation and CR around it
      {{"data/single_quoted.os-release"}, "39"},
      {{"data/escaped.os-release"}, "1.0 \"beta\" \\ x"},
      {{"data/rolling.os-release"}, std::nullopt},
      {{"data/empty_version.os-release"}, std::nullopt},
      {{"data/does_not_exist"}, std::nullopt},
      {{"data/does_not_exist", "data/debian.os-release"}, "12"},
      // An existing file without a version does not send the reader on to the next one.
      {{"data/rolling.os-release", "data/debian.os-release"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.front());
    EXPECT_EQ(read_os_version(c.files), c.version);
  }
}

TEST(SystemContext, DetectGivesTheFixedNamesAndThisSystemsVersionEachTime) {
  SystemContext first = SystemContext::detect();
  EXPECT_EQ(first.os_name, "linux");
  EXPECT_EQ(first.os_arch, SystemContext::kBuildArch);
  EXPECT_EQ(first.os_version, read_os_version(kOsReleasePaths));
  EXPECT_EQ(SystemContext::detect().os_version, first.os_version);
}

}  // namespace
}  // namespace zorv_host_context
