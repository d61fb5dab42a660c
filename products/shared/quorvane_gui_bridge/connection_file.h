// The files that announce running bridges to developers' tools: one compact JSON file per
// bridge, named <process id>-<port>.json, in a folder of this user's own under the per-user
// temporary folder. Writing one first clears out files whose bridge is gone. Blocking file
// and socket calls, bounded in time; run-loop thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace quorvane_gui_bridge {

inline constexpr std::string_view kConnectionFolderName = "quorvane_gui_bridge";

struct ConnectionInfo {
  uint32_t pid = 0;
  std::string plugin_id;
  uint16_t port = 0;
  std::string url;  // with the token query

  // {"pid":…,"plugin_id":…,"port":…,"url":…}: no white space, no final newline.
  std::string to_json() const;
  // All four members required with these types; others ignored.
  static base::Result<ConnectionInfo, json::Error> read(const json::Value& value);
};

// <per-user temporary folder>/quorvane_gui_bridge, or why there is none.
base::Result<std::filesystem::path, std::string> connection_folder();

// Makes sure `folder` is a folder of this user's own (a symbolic link, another user's folder
// or anything else is refused) and sets its mode to 0700, removes the stale files in it, and
// writes the record into a new file of mode 0600. Gives the file's path.
base::Result<std::filesystem::path, std::string> write_connection_file(
    const std::filesystem::path& folder, const ConnectionInfo& info);

// Deletes the file; a failure is logged as a warning.
void remove_connection_file(const std::filesystem::path& path);

// The file this process wrote; removed when the guard goes.
class ConnectionFileGuard {
 public:
  explicit ConnectionFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ConnectionFileGuard(ConnectionFileGuard&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  ConnectionFileGuard& operator=(ConnectionFileGuard&&) = delete;
  ~ConnectionFileGuard() {
    if (!path_.empty()) remove_connection_file(path_);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvane_gui_bridge
