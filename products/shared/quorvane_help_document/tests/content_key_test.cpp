#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_help_document/content_key.h"

namespace {

using quorvane_help_document::content_key;
using quorvane_help_document::HelpFile;

// Keys worked out independently of this code (a separate SipHash-1-3 that matches the published
// SipHash test vectors, over the byte layout the folder name is defined by).
TEST(ContentKey, IsSipHash13OfTheFileTableAsSixteenHexDigits) {
  std::string counting;
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 256; ++b) counting.push_back(static_cast<char>(b));
  }
  struct Case {
    std::vector<HelpFile> files;
    std::string key;
  };
  const Case kCases[] = {
      {{}, "bd60acb658c79e45"},
      {{{"en.html", "<p id=\"a\">hello</p>"}, {"assets/help.css", ""}}, "76fcca3550e631d5"},
      // One byte more, or the same files in another order, is another guide.
      {{{"en.html", "<p id=\"a\">hello</p>"}, {"assets/help.css", "x"}}, "1e476416755d4258"},
      {{{"assets/help.css", ""}, {"en.html", "<p id=\"a\">hello</p>"}}, "153a32983002dce5"},
      {{{"assets/fonts/x.woff2", counting}}, "a06c851bf60dcd8d"},
      // Leading zeros are kept.
      {{{"en.html", "355"}}, "00b7f19d1574ab16"},
  };
  for (const Case& c : kCases) EXPECT_EQ(content_key(c.files), c.key);
}

}  // namespace
