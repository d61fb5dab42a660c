#include "zorv_qelt_gui/escape.h"

#include <gtest/gtest.h>

namespace zorv_qelt_gui {
namespace {

TEST(Escape, HtmlReplacesTheFiveMarkupCharactersOnly) {
  EXPECT_EQ(escape_html("a&b\"c'd<e>f\\g\nh\ti\xE2\x80\xA8"),
            "a&amp;b&quot;c&#39;d&lt;e&gt;f\\g\nh\ti\xE2\x80\xA8");
}

TEST(Escape, JsStringEscapesQuotesBreaksAndWhatCouldEndTheScriptElement) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"&", "\\x26"},          {"\"", "\\\""},     {"'", "'"},
      {"<", "\\x3C"},          {">", "\\x3E"},     {"\\", "\\\\"},
      {"\n", "\\n"},           {"\r", "\\r"},      {"\t", "\\t"},
      {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"},
      // Other characters of the same lead bytes, and a cut-off sequence, stay as they are.
      {"\xE2\x80\xA6", "\xE2\x80\xA6"}, {"x\xE2\x80", "x\xE2\x80"},
      {"</script><script>alert(1)</script>",
       "\\x3C/script\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_js_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zorv_qelt_gui
