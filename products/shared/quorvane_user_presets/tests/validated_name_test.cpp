/*
 * Checks the rule for preset names with tables of inputs: which ones are accepted and in what
 * form, and which are refused with what message. White space is trimmed first and the rest is then
 * measured in characters, not bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "quorvane_user_presets/user_preset_library.h"

using quorvane_user_presets::validated_name;

namespace {

// The string constructor can repeat only a single char, while the characters repeated here take
// three bytes each.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ValidatedName, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  // Two spaces on each side of 64 letters make 68 characters, yet the name passes because the
  // limit applies after trimming.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  Drums  ", "Drums"},
      {"\t\n\v\f\rBass Bus\r\n", "Bass Bus"},
      {"\xe3\x80\x80Name\xc2\xa0", "Name"},                  // U+3000 and U+00A0
      {"\xe2\x80\x82Mix \xe2\x80\xa8 Bus\xe2\x80\xaf", "Mix \xe2\x80\xa8 Bus"},  // U+2002, U+2028, U+202F
      {"\xe2\x80\x8bZero", "\xe2\x80\x8bZero"},               // U+200B is not white space
      {repeat("\xe6\x97\xa5", 64), repeat("\xe6\x97\xa5", 64)},  // 64 characters, 192 bytes
      {"  " + std::string(64, 'a') + "  ", std::string(64, 'a')},
  };
  for (const auto& c : cases) {
    auto name = validated_name(c.in);
    ASSERT_TRUE(name.ok()) << c.in;
    EXPECT_EQ(*name, c.out);
  }
}

TEST(ValidatedName, RefusesEmptyAndOverlongNames) {
  // A name of white space alone trims to nothing and gets the same message as an empty one. Both
  // long names are one character over, at 65 and 195 bytes.
  const struct {
    std::string in;
    const char* message;
  } cases[] = {
      {"", "Preset name must not be empty"},
      {"   ", "Preset name must not be empty"},
      {"\xe3\x80\x80\xc2\x85", "Preset name must not be empty"},
      {std::string(65, 'a'), "Preset name must be 64 characters or fewer"},
      {repeat("\xe6\x97\xa5", 65), "Preset name must be 64 characters or fewer"},
  };
  for (const auto& c : cases) {
    auto name = validated_name(c.in);
    ASSERT_FALSE(name.ok()) << c.in;
    EXPECT_EQ(name.error().code(), pelvar_error::StatusCode::InvalidArgument);
    EXPECT_EQ(name.error().message(), c.message);
  }
}

}  // namespace
