#include "qelt/zip_asset_scheme.h"

#include <gtest/gtest.h>

#include <ostream>

#include "qelt/webview_builder.h"
#include "test_archive.h"
#include "webview_fixture.h"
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

constexpr std::string_view kScheme = "qelt-plugin";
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

class ZipAssetSchemeTest : public testing::WebViewFixture {
 protected:
  // A web view serving `archive` under "qelt-plugin".
  void serve() {
    auto builder = QeltWebViewBuilder::create(context).with_zip_assets(kScheme, archive);
    ASSERT_TRUE(builder.ok()) << builder.error().text();
    auto built = std::move(builder)
                     .value()
                     .with_url("qelt-plugin://localhost/")
                     .build(sylk::WindowHandle{sylk::WindowKind::X11, 1});
    ASSERT_TRUE(built.ok()) << built.error().text();
    keep(std::move(built).value());
  }
  sylk::HttpResponse request(std::string method, std::string uri) {
    auto answer =
        backend->request(view_id, kScheme, {.method = std::move(method), .uri = std::move(uri)});
    EXPECT_TRUE(answer.has_value()) << "answered before the handler returned";
    return answer.value_or(sylk::HttpResponse{.status = 0});
  }

  // Borrowed by the web view: outlives it.
  std::vector<uint8_t> archive;
};

TEST_F(ZipAssetSchemeTest, AnswersRequestsWithTheEntryItsPathNames) {
  archive = make_archive({{"index.html", kIndex},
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
  serve();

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
    const sylk::HttpResponse response = request(c.method, c.uri);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers, c.headers);
    EXPECT_EQ(response.body_text(), c.body);
  }
}

TEST_F(ZipAssetSchemeTest, AnEmptyArchiveAnswersOnlyOptions) {
  archive = make_archive({});
  serve();
  EXPECT_EQ(request("GET", "qelt-plugin://localhost/").status, 404);
  EXPECT_EQ(request("GET", "qelt-plugin://localhost/index.html").status, 404);
  EXPECT_EQ(request("OPTIONS", "qelt-plugin://localhost/").status, 200);
}

}  // namespace
}  // namespace qelt
