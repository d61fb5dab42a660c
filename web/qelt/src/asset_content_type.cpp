#include "qelt/asset_content_type.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace qelt {
namespace {

constexpr std::string_view kUnknownType = "application/octet-stream";

// Types without parameters, sorted by extension (lower case) for binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kMimeTypes{{
    {"aac", "audio/aac"},
    {"avif", "image/avif"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"eot", "application/vnd.ms-fontobject"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "application/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xml", "text/xml"},
    {"zip", "application/zip"},
}};

static_assert(std::ranges::is_sorted(kMimeTypes, {},
                                     &std::pair<std::string_view, std::string_view>::first));

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension of the last component: the text after its last dot, unless the only dot
// starts the name (".hidden"). A trailing "/" does not start a new component.
std::optional<std::string_view> extension_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Types whose bodies are text the page decodes as UTF-8: text/*, XML, JSON and JavaScript,
// also as a structured-syntax suffix ("image/svg+xml").
bool is_textual(std::string_view type) {
  const size_t slash = type.find('/');
  const std::string_view top = type.substr(0, slash);
  const std::string_view subtype =
      slash == std::string_view::npos ? std::string_view() : type.substr(slash + 1);
  const size_t plus = subtype.rfind('+');
  const std::string_view suffix =
      plus == std::string_view::npos ? std::string_view() : subtype.substr(plus + 1);
  return top == "text" || subtype == "xml" || subtype == "json" || subtype == "javascript" ||
         suffix == "xml" || suffix == "json";
}

// The table's type for an extension, ignoring letter case.
std::optional<std::string_view> mime_type_for_extension(std::string_view extension) {
  std::string key(extension);
  std::ranges::transform(key, key.begin(), lower);
  const auto it = std::ranges::lower_bound(kMimeTypes, std::string_view(key), {},
                                           &std::pair<std::string_view, std::string_view>::first);
  if (it == kMimeTypes.end() || it->first != key) return std::nullopt;
  return it->second;
}

}  // namespace

std::string asset_content_type(std::string_view path) {
  const std::optional<std::string_view> extension = extension_of(path);
  const std::optional<std::string_view> type =
      extension ? mime_type_for_extension(*extension) : std::nullopt;
  if (!type) return std::string(kUnknownType);
  if (is_textual(*type)) return fmt::format("{}; charset=utf-8", *type);
  return std::string(*type);
}

}  // namespace qelt
