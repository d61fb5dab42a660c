// On which system the plug-in runs: the OS version (read once per process from the system's
// os-release file), the OS name and the build's processor architecture. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorv_host_context {

// Where the system describes itself: the first that exists is read (the second is the
// vendor's copy that the first usually links to).
inline constexpr std::string_view kOsReleasePaths[] = {"/etc/os-release", "/usr/lib/os-release"};

struct SystemContext {
  std::optional<std::string> os_version;  // absent when it cannot be read
  std::string_view os_name = kOsName;
  std::string_view os_arch = kBuildArch;

  // Reads kOsReleasePaths on the first call of the process; later calls copy that.
  static SystemContext detect();

  // The name every report, log header and support file gives this system.
  static constexpr std::string_view kOsName = "linux";
#if defined(__aarch64__)
  static constexpr std::string_view kBuildArch = "aarch64";
#else
  static constexpr std::string_view kBuildArch = "x86_64";
#endif
};

// The non-empty VERSION_ID of the first os-release file among `candidates` that exists ("12"
// on Debian 12), or nothing when none exists or that file is unreadable, oversized or has no
// such value (rolling releases have none).
std::optional<std::string> read_os_version(std::span<const std::string_view> candidates);

}  // namespace zorv_host_context
