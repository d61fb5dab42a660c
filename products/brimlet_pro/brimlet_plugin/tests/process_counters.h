// What the process holds, read from /proc: resident size and its peak, threads, open files,
// mapped files.
// Under a sanitizer the counts include its shadow memory and threads of its own, so tests
// that judge them skip there. Test-only; any thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brimlet_plugin::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Resident bytes from /proc/self/statm (second field, in pages).
inline uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The peak resident size (VmHWM) since the last reset_peak, in bytes.
inline uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Lowers the peak to the current resident size.
inline bool reset_peak() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

inline size_t entry_count(const char* folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                           std::filesystem::directory_iterator()));
}
inline size_t thread_count() { return entry_count("/proc/self/task"); }
inline size_t open_file_count() { return entry_count("/proc/self/fd"); }

// Whether any part of the file at `path` is mapped into the process.
inline bool mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  const std::string name = std::filesystem::canonical(path).string();
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(name)) return true;
  }
  return false;
}

}  // namespace brimlet_plugin::testing
