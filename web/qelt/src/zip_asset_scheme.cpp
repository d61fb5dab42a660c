#include "qelt/zip_asset_scheme.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelt/asset_content_type.h"

namespace qelt {
namespace {

constexpr std::string_view kIndex = "index.html";

void add_cors_headers(sylk::HttpHeaders& headers) {
  headers.append("Access-Control-Allow-Origin", "*");
  headers.append("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  headers.append("Access-Control-Allow-Headers", "*");
}

sylk::HttpResponse error_response(uint16_t status, std::string body) {
  sylk::HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
  response.body.assign(body.begin(), body.end());
  return response;
}

sylk::HttpResponse not_found() { return error_response(404, "Not Found"); }

// The entry name a request path asks for: "/" and "" mean the index; otherwise every leading
// "/" goes. The text stays as the request carries it (no percent-decoding).
std::string_view asset_path(std::string_view path) {
  if (path.empty() || path == "/") return kIndex;
  return path.substr(std::min(path.find_first_not_of('/'), path.size()));
}

// Archives written on Windows may store "assets\app.js" for "assets/app.js".
std::optional<size_t> find_entry(const zip::ArchiveReader& reader, std::string_view name) {
  if (std::optional<size_t> found = reader.find(name)) return found;
  std::string backslashed(name);
  std::ranges::replace(backslashed, '/', '\\');
  return reader.find(backslashed);
}

}  // namespace

base::Result<ZipAssetScheme, zip::Error> ZipAssetScheme::open(std::span<const uint8_t> archive) {
  auto reader = zip::ArchiveReader::open(archive);
  if (!reader.ok()) return base::err(std::move(reader).error());
  return ZipAssetScheme(std::make_shared<Archive>(std::move(reader).value()));
}

void ZipAssetScheme::serve_zip_asset(const sylk::HttpRequest& request,
                                     sylk::CustomProtocolResponder responder) const {
  responder.respond(answer(request));
}

sylk::HttpResponse ZipAssetScheme::answer(const sylk::HttpRequest& request) const {
  if (request.method == "OPTIONS") {
    sylk::HttpResponse response;
    add_cors_headers(response.headers);
    return response;
  }
  const std::string_view path = asset_path(request.path());

  auto reader = archive_->lock();
  if (archive_->is_poisoned()) {
    return error_response(500, "Internal Server Error: Failed to lock ZIP archive");
  }
  const std::optional<size_t> index = find_entry(*reader, path);
  if (!index) return not_found();
  auto entry = reader->open_entry(*index);
  if (!entry.ok()) {
    if (entry.error().kind == zip::ErrorKind::NotFound) return not_found();
    return error_response(500, fmt::format("Internal Server Error: {}", entry.error().message));
  }
  // The read checks the content against its CRC-32: damaged data is refused, never served.
  std::optional<std::vector<uint8_t>> content;
  try {
    auto read = entry->read();
    if (read.ok()) content = std::move(read).value();
  } catch (const std::bad_alloc&) {
    // An entry may be up to zip::kMaxEntrySize; not getting that much memory is a failed read.
  }
  if (!content) return error_response(500, "Internal Server Error: Failed to read ZIP file");

  sylk::HttpResponse response;
  response.headers.append("Content-Type", asset_content_type(path));
  add_cors_headers(response.headers);
  response.body = std::move(*content);
  return response;
}

}  // namespace qelt
