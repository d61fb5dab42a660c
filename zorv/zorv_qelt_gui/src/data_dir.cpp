#include "zorv_qelt_gui/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "user_dirs/user_dirs.h"

namespace zorv_qelt_gui {

namespace {

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.';
}

std::vector<std::string> split_dots(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Each level that does not exist yet is made with mode 0700, so the web view's cookies and
// storage are never readable by other users, whatever the umask.
base::Status<std::string> create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path sofar;
  for (const auto& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::err(sofar.string() + ": " + std::strerror(errno));
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return base::err(dir.string() + ": not a folder");
  return base::ok_status<std::string>();
}

}  // namespace

std::string sanitize_plugin_id(std::string_view plugin_id) {
  std::string out(plugin_id);
  for (char& c : out) {
    if (!kept(c)) c = '_';
  }
  return out;
}

std::optional<std::filesystem::path> data_home_webview_dir(std::string_view plugin_id,
                                                           const std::filesystem::path& data_home) {
  const std::string id = sanitize_plugin_id(plugin_id);
  const std::vector<std::string> parts = split_dots(id);
  std::string application;
  for (size_t i = 2; i < parts.size(); ++i) {
    if (i > 2) application += '-';
    application += parts[i];
  }
  if (parts.size() < 3 || application.empty()) return std::nullopt;
  // Empty parts are left out of the dotted name. The sanitized id holds no spaces, so nothing
  // else needs replacing.
  std::string dotted;
  for (const std::string& part : {parts[0], parts[1], application}) {
    if (part.empty()) continue;
    if (!dotted.empty()) dotted += '.';
    dotted += part;
  }
  return data_home / dotted / "webview" / id;
}

std::filesystem::path temp_webview_dir(std::string_view plugin_id,
                                       const std::filesystem::path& temp_dir) {
  return temp_dir / sanitize_plugin_id(plugin_id) / "webview" / "data";
}

base::Result<std::filesystem::path, std::string> create_webview_data_dir(
    std::string_view plugin_id) {
  std::optional<std::filesystem::path> dir;
  if (const auto home = user_dirs::data_home()) dir = data_home_webview_dir(plugin_id, *home);
  if (!dir) {
    auto temp = user_dirs::per_user_temp_dir();
    if (!temp.ok()) return base::err(std::move(temp).error());
    dir = temp_webview_dir(plugin_id, *temp);
  }
  auto made = create_private_dirs(*dir);
  if (!made.ok()) return base::err(std::move(made).error());
  return *dir;
}

}  // namespace zorv_qelt_gui
