#include "qelt/zip_asset_scheme.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_archive.h"
#include "zip/archive_reader.h"

namespace sylk {
// Headers in failure messages as "Name: value" lines.
void PrintTo(const HttpHeaders& headers, std::ostream* out) {
  for (const HttpHeader& h : headers) *out << "\n  " << h.name << ": " << h.value;
}
}  // namespace sylk

namespace qelt {
namespace {

using testing::make_archive;

const std::string kIndex = "<!doctype html><p>Brimlet Pro</p>";
const std::string kFont("wOFF\0\1\2\x80", 8);

const sylk::HttpHeaders kCors = {{"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                 {"Access-Control-Allow-Headers", "*"}};

sylk::HttpHeaders served_as(std::string type) {
  sylk::HttpHeaders headers{{"Content-Type", std::move(type)}};
  for (const sylk::HttpHeader& h : kCors) headers.append(h.name, h.value);
  return headers;
}

const sylk::HttpHeaders kErrorHeaders = {{"Content-Type", "text/plain"},
                                         {"Access-Control-Allow-Origin", "*"}};

// The answer the handler gives its responder; it must come before the handler returns.
sylk::HttpResponse serve(const ZipAssetScheme& assets, std::string method, std::string uri) {
  std::vector<sylk::HttpResponse> answers;
  assets.serve_zip_asset({.method = std::move(method), .uri = std::move(uri)},
                         sylk::CustomProtocolResponder(
                             [&](sylk::HttpResponse response) { answers.push_back(response); }));
  EXPECT_EQ(answers.size(), 1u);
  return answers.empty() ? sylk::HttpResponse{.status = 0} : answers.front();
}

ZipAssetScheme open(const std::vector<uint8_t>& archive) {
  auto assets = ZipAssetScheme::open(archive);
  EXPECT_TRUE(assets.ok());
  return std::move(assets).value();
}

TEST(ZipAssetScheme, AnswersRequestsWithTheEntryItsPathNames) {
  std::vector<uint8_t> archive = make_archive({{"index.html", kIndex},
                                               {"app.js", "export {};"},
                                               {"assets/", ""},
                                               {"assets\\style.css", "p{}"},
                                               {"fonts/editor.woff", kFont},
                                               {"my file.txt", "spaced"},
                                               {"damaged.txt", "refused"},
                                               {"unreadable.txt", "refused"}});
  testing::break_crc(archive, "damaged.txt");
  testing::set_method(archive, "unreadable.txt", 12);
  const auto reader = zip::ArchiveReader::open(archive);
  ASSERT_TRUE(reader.ok());
  const std::string cannot_open = reader->open_entry("unreadable.txt").error().message;
  const ZipAssetScheme assets = open(archive);

  const sylk::HttpHeaders html = served_as("text/html; charset=utf-8");
  const struct {
    const char* method;
    const char* uri;
    uint16_t status;
    sylk::HttpHeaders headers;
    std::string body;
  } cases[] = {
      {"GET", "qelt-plugin://localhost/", 200, html, kIndex},
      {"GET", "qelt-plugin://localhost", 200, html, kIndex},
      {"GET", "qelt-plugin://localhost/index.html?lang=de", 200, html, kIndex},
      {"GET", "qelt-plugin://localhost//index.html", 200, html, kIndex},
      {"POST", "qelt-plugin://localhost/app.js", 200, served_as("text/javascript; charset=utf-8"),
       "export {};"},
      {"GET", "qelt-plugin://localhost/fonts/editor.woff", 200, served_as("application/font-woff"),
       kFont},
      // Stored with a backslash separator.
      {"GET", "qelt-plugin://localhost/assets/style.css", 200, served_as("text/css; charset=utf-8"),
       "p{}"},
      {"GET", "qelt-plugin://localhost/assets/", 200, served_as("application/octet-stream"), ""},
      {"OPTIONS", "qelt-plugin://localhost/nowhere", 200, kCors, ""},
      {"OPTIONS", "qelt-plugin://localhost/", 200, kCors, ""},
      // All leading slashes go, leaving the empty name.
      {"GET", "qelt-plugin://localhost//", 404, kErrorHeaders, "Not Found"},
      {"GET", "qelt-plugin://localhost/nowhere.js", 404, kErrorHeaders, "Not Found"},
      {"GET", "qelt-plugin://localhost/assets//style.css", 404, kErrorHeaders, "Not Found"},
      // Looked up as written, not percent-decoded.
      {"GET", "qelt-plugin://localhost/my%20file.txt", 404, kErrorHeaders, "Not Found"},
      {"GET", "qelt-plugin://localhost/damaged.txt", 500, kErrorHeaders,
       "Internal Server Error: Failed to read ZIP file"},
      {"GET", "qelt-plugin://localhost/unreadable.txt", 500, kErrorHeaders,
       "Internal Server Error: " + cannot_open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.uri);
    const sylk::HttpResponse response = serve(assets, c.method, c.uri);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers, c.headers);
    EXPECT_EQ(response.body_text(), c.body);
  }
}

TEST(ZipAssetScheme, AnEmptyArchiveAnswersOnlyOptions) {
  const std::vector<uint8_t> archive = make_archive({});
  const ZipAssetScheme assets = open(archive);
  EXPECT_EQ(serve(assets, "GET", "qelt-plugin://localhost/").status, 404);
  EXPECT_EQ(serve(assets, "GET", "qelt-plugin://localhost/index.html").status, 404);
  EXPECT_EQ(serve(assets, "OPTIONS", "qelt-plugin://localhost/").status, 200);
}

}  // namespace
}  // namespace qelt
