// On which system the plug-in runs: the OS product version (read once per process from the
// system's version property list), the OS name and the build's processor architecture.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_host_context {

inline constexpr std::string_view kSystemVersionPlistPath =
    "/System/Library/CoreServices/SystemVersion.plist";

struct SystemContext {
  std::optional<std::string> os_version;  // absent when it cannot be read
  std::string_view os_name = "macos";
  std::string_view os_arch = kBuildArch;

  // Reads kSystemVersionPlistPath on the first call of the process; later calls copy that.
  static SystemContext detect();

#if defined(__aarch64__)
  static constexpr std::string_view kBuildArch = "aarch64";
#else
  static constexpr std::string_view kBuildArch = "x86_64";
#endif
};

// The non-empty "ProductVersion" string of the property-list file at `path` (XML or binary),
// or nothing when the file is missing, malformed, not a dictionary or has no such string.
std::optional<std::string> read_os_version(const std::filesystem::path& path);

}  // namespace zorv_host_context
