// Page texts on their way into a log or a report: the bridge's token goes wherever a browser
// put it, in whatever form; everything else stays.
#include "quorvane_gui_bridge/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane_gui_bridge {
namespace {

constexpr std::string_view kToken = "0b7c3a52-9d4e-4f61-8a2b-5c6d7e8f9a01";

TEST(PageText, BridgeQueriesGoWhereverTheyAppearOtherQueriesStay) {
  const std::string token(kToken);
  const std::string encoded = "ws%3A%2F%2F127.0.0.1%3A52144%2F%3Ftoken%3D" + token;
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      // A stack frame of the page opened as its README says, and one typed in by hand.
      {"at report (http://127.0.0.1:8000/index.html?bridge=" + encoded + ":12:5)",
       "at report (http://127.0.0.1:8000/index.html:12:5)"},
      {"report@http://localhost/scripts/main.js?bridge=ws://127.0.0.1:52144/?token=" + token +
           ":3:7\nflush@http://localhost/index.html?BRIDGE=x#top:40:1",
       "report@http://localhost/scripts/main.js:3:7\nflush@http://localhost/index.html:40:1"},
      // An error message quoting the socket's address, or only the encoded parameter.
      {"WebSocket connection to 'ws://127.0.0.1:52144/?token=" + token + "' failed",
       "WebSocket connection to 'ws://127.0.0.1:52144/' failed"},
      {"bad address ws%3A%2F%2F127.0.0.1%3A5%2F%3FTOKEN%3D" + token + " given",
       "bad address ws%3A%2F%2F127.0.0.1%3A5%2F given"},
      {"token=" + token, ""},
      // Nothing of the bridge: left as it is.
      {"at f (http://127.0.0.1:8000/scripts/main.js?v=3:1:2)",
       "at f (http://127.0.0.1:8000/scripts/main.js?v=3:1:2)"},
      {"Why? Because ?? says so: 1:2", "Why? Because ?? says so: 1:2"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(without_bridge_queries(c.text), c.kept) << c.text;

  // Many question marks cost no more than their length.
  const std::string marks(1 << 20, '?');
  EXPECT_EQ(without_bridge_queries(marks), marks);
}

TEST(PageText, LogLinesLoseTheTokenKeepTheirCharacterLimitAndShowControlsAsEscapes) {
  const std::string stack =
      "TypeError: x\n    at f (http://h/index.html?bridge=ws%3A%2F%2Fh%2F%3Ftoken%3D" +
      std::string(kToken) + ":1:2)\r\x1b[2K\xe2\x80\xa8";
  EXPECT_EQ(page_text_for_log(stack, 2048),
            "TypeError: x\\n    at f (http://h/index.html:1:2)\\r\\u{1b}[2K\\u{2028}");
  // Characters are counted before escaping, and a cut never splits one.
  EXPECT_EQ(page_text_for_log("äöü\nx", 4), "äöü\\n");
  EXPECT_EQ(page_text_for_log("äöü\nx", 2), "äö");
}

}  // namespace
}  // namespace quorvane_gui_bridge
