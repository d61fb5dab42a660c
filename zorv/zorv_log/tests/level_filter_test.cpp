#include "zorv_log/level_filter.h"

#include <gtest/gtest.h>

namespace zorv_log {
namespace {

struct FilterCase {
  const char* name;
  std::optional<std::string_view> value;
  Level level;
  std::string_view target;
  bool passes;
};

TEST(LevelFilterTest, DecidesByDefaultAndMostSpecificTarget) {
  const FilterCase cases[] = {
      {"absent passes info", std::nullopt, Level::Info, "any::module", true},
      {"absent refuses debug", std::nullopt, Level::Debug, "any::module", false},
      {"not utf8 acts as absent", std::string_view("\xff\xfe"), Level::Info, "x", true},
      {"empty passes error", "", Level::Error, "x", true},
      {"empty refuses warn", "", Level::Warn, "x", false},
      {"bare level sets default", "debug", Level::Debug, "x", true},
      {"level names ignore case", "WARN", Level::Warn, "x", true},
      {"target directive", "warn,zorv_core=trace", Level::Trace, "zorv_core", true},
      {"target covers children", "warn,zorv_core=trace", Level::Trace, "zorv_core::hub", true},
      {"target is not a text prefix", "warn,zorv_core=trace", Level::Info, "zorv_core_x", false},
      {"longest target wins", "zorv=debug,zorv::rt=error", Level::Warn, "zorv::rt", false},
      {"shorter target still applies", "zorv=debug,zorv::rt=error", Level::Debug, "zorv::a", true},
      {"off silences a target", "info,zorv=off", Level::Error, "zorv::x", false},
      {"bare target passes everything", "zorv", Level::Trace, "zorv::x", true},
      {"blanks around entries", " info , zorv = debug ", Level::Debug, "zorv", true},
      {"unknown level leaves only error", "app=loud", Level::Warn, "app", false},
      {"unknown level keeps good ones", "app=loud,app=debug", Level::Debug, "app", true},
      {"two equals signs skipped", "a=b=c", Level::Warn, "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_level_filter(c.value).filter.enabled(c.level, c.target), c.passes);
  }
}

TEST(LevelFilterTest, UnparsableDirectivesGiveOneWarningEach) {
  EXPECT_EQ(parse_level_filter("app=loud").warnings,
            std::vector<std::string>{"invalid logging directive 'loud'"});
  EXPECT_EQ(parse_level_filter("a=b=c,info,x=y").warnings,
            (std::vector<std::string>{"invalid logging directive 'a=b=c'", "invalid logging directive 'y'"}));
  EXPECT_TRUE(parse_level_filter("info,,zorv=trace").warnings.empty());
}

TEST(LevelFilterTest, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(parse_level_filter(std::nullopt).filter.max_level(), Level::Info);
  EXPECT_EQ(parse_level_filter("").filter.max_level(), Level::Error);
  EXPECT_EQ(parse_level_filter("warn,a::b=trace").filter.max_level(), Level::Trace);
  EXPECT_EQ(parse_level_filter("off").filter.max_level(), Level::Off);
}

TEST(Utf8Test, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"));
  for (std::string_view bad : {"\x80", "\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "a\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace zorv_log
