#include "qelt/asset_content_type.h"

#include <gtest/gtest.h>

namespace qelt {
namespace {

TEST(AssetContentType, TextualTypesCarryTheCharsetAndOthersGoBare) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"legacy.htm", "text/html; charset=utf-8"},
      {"assets/app.js", "text/javascript; charset=utf-8"},
      {"assets/module.mjs", "application/javascript; charset=utf-8"},
      {"assets/style.css", "text/css; charset=utf-8"},
      {"i18n/de.json", "application/json; charset=utf-8"},
      {"licence.txt", "text/plain; charset=utf-8"},
      {"logo.svg", "image/svg+xml; charset=utf-8"},
      {"LOGO.SVG", "image/svg+xml; charset=utf-8"},
      {"site.webmanifest", "application/manifest+json; charset=utf-8"},
      {"page.xhtml", "application/xhtml+xml; charset=utf-8"},
      {"knob.png", "image/png"},
      {"photo.jpg", "image/jpeg"},
      {"fonts/inter.woff", "application/font-woff"},
      {"fonts/inter.woff2", "font/woff2"},
      {"archive.tar.gz", "application/gzip"},
      // No extension, or one the table lacks.
      {"", "application/octet-stream"},
      {"LICENSE", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"data.unknownext", "application/octet-stream"},
      {"assets/", "application/octet-stream"},
      // Only the last component counts, and a trailing "/" does not start a new one.
      {"v1.2/readme", "application/octet-stream"},
      {"notes.txt/", "text/plain; charset=utf-8"},
      {"dir.css/..", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_content_type(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace qelt
