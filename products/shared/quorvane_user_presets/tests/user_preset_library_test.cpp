/*
 * Checks how a library of user presets hands out ids, looks presets up and edits them. The tests
 * share one starting list, ids 1000 and 1001, built anew by each so that edits in one cannot reach
 * another. Refused calls are checked by their message and, where the library could change, by
 * comparing it with a copy taken beforehand.
 */
#include <gtest/gtest.h>

#include "quorvane_user_presets/user_preset_library.h"
#include "test_values.h"

using Library = quorvane_user_presets::UserPresetLibrary<TestValues>;
using Preset = quorvane_user_presets::UserPreset<TestValues>;

namespace {

Library sample() {
  return Library({{"user:1000", "A", {0.1, 0.2}}, {"user:1001", "B", {0.3, 0.4}}});
}

TEST(UserPresetLibrary, CreateStepsPastTakenIdsAndAppends) {
  Library lib = sample();
  // Counting starts at 1000, finds user:1000 and user:1001 taken and stops at 1002. The stored
  // name has lost its outer spaces.
  EXPECT_EQ(*lib.create("  New  ", {0.5, 0.6}, 1000), "user:1002");
  EXPECT_EQ(*lib.create("Other", {0.7, 0.8}, 5), "user:5");
  // The start is signed and has no lower bound, so -1 goes into the id as it is.
  EXPECT_EQ(*lib.create("Edge", {}, -1), "user:-1");
  ASSERT_EQ(lib.size(), 5u);
  EXPECT_EQ(lib.presets()[2], (Preset{"user:1002", "New", {0.5, 0.6}}));
  EXPECT_EQ(lib.presets()[3].id, "user:5");

  const Library before = lib;
  auto bad = lib.create(" ", {}, 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Preset name must not be empty");
  EXPECT_EQ(lib, before);
}

TEST(UserPresetLibrary, IndexOfTellsFactoryIdsFromUnknownOnes) {
  const Library lib = sample();
  EXPECT_EQ(*lib.index_of("user:1001"), 1u);
  // The exact prefix is tested before the search: "User:1000" and "user" lack "user:" and count as
  // factory ids, while "user:" and "user:1000 " pass that test and then equal no stored id.
  const struct {
    const char* id;
    const char* message;
  } cases[] = {
      {"initial-state", "Factory presets cannot be modified: initial-state"},
      {"User:1000", "Factory presets cannot be modified: User:1000"},
      {"user", "Factory presets cannot be modified: user"},
      {"user:", "Unknown user preset id: user:"},
      {"user:1000 ", "Unknown user preset id: user:1000 "},
  };
  for (const auto& c : cases) {
    auto index = lib.index_of(c.id);
    ASSERT_FALSE(index.ok()) << c.id;
    EXPECT_EQ(index.error().code(), pelvar_error::StatusCode::InvalidArgument);
    EXPECT_EQ(index.error().message(), c.message);
  }
}

TEST(UserPresetLibrary, EditsKeepPlacesAndFailWithoutChanges) {
  Library lib = sample();
  ASSERT_TRUE(lib.rename("user:1001", " Renamed ").ok());
  ASSERT_TRUE(lib.update_values("user:1000", {0.9, 0.9}).ok());
  EXPECT_EQ(lib, Library({{"user:1000", "A", {0.9, 0.9}}, {"user:1001", "Renamed", {0.3, 0.4}}}));

  const Library before = lib;
  // The id exists, so only the name, one character over the limit, can cause this refusal.
  EXPECT_EQ(lib.rename("user:1000", std::string(65, 'x')).error().message(),
            "Preset name must be 64 characters or fewer");
  EXPECT_EQ(lib.rename("user:9", "x").error().message(), "Unknown user preset id: user:9");
  EXPECT_EQ(lib.update_values("bass-density", {}).error().message(),
            "Factory presets cannot be modified: bass-density");
  EXPECT_EQ(lib.remove("user:9").error().message(), "Unknown user preset id: user:9");
  EXPECT_EQ(lib, before);

  ASSERT_TRUE(lib.remove("user:1000").ok());
  EXPECT_EQ(lib, Library({{"user:1001", "Renamed", {0.3, 0.4}}}));
}

}  // namespace
