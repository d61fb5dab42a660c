/*
 * Runs the store against a file in the fixture's folder, through opening, reloading, saving and a
 * poisoned lock. Reloads and saves do their work only once polled, so block_on drives each future
 * to its result before anything is checked. Stores on one path share the file but not their lists
 * in memory.
 */
#include <gtest/gtest.h>

#include "async/local_executor.h"
#include "preset_folder_fixture.h"
#include "quorvane_user_presets/user_preset_file.h"
#include "quorvane_user_presets/user_preset_store.h"
#include "test_values.h"

using Store = quorvane_user_presets::UserPresetStore<TestValues>;
using Presets = Store::Presets;

namespace {

// The version must equal the schema_version written in the first test, or loading would give an
// empty list.
constexpr quorvane_user_presets::UserPresetFileConfig kConfig{"Test", 2};

using UserPresetStore = PresetFolderTest;

TEST_F(UserPresetStore, OpeningReadsTheFileAtOnce) {
  write_file(R"({"schema_version":2,"presets":[{"id":"user:1","name":"a","values":{"level":1}}]})");
  Store store = Store::open(file(), kConfig);
  EXPECT_EQ(*store.presets(), (Presets{{"user:1", "a", {1, 0}}}));

  write_file("not json");
  // Opening holds no edit lock, so it takes the free one, reads the text again and moves the file
  // only because it is still malformed.
  Store fresh = Store::open(file(), kConfig);
  EXPECT_TRUE(fresh.presets()->empty());
  EXPECT_FALSE(std::filesystem::exists(file()));  // set aside already
}

TEST_F(UserPresetStore, ReloadPicksUpWhatAnotherInstanceSaved) {
  Store mine = Store::open(file(), kConfig);
  Store other = Store::open(file(), kConfig);
  const Presets saved = {{"user:7", "shared", {0.25, 0.5}}};
  // Saving replaces the list of the store that saved; the other one stays empty until it reloads.
  ASSERT_TRUE(async::block_on(other.save(saved)).ok());
  EXPECT_EQ(*other.presets(), saved);
  EXPECT_TRUE(mine.presets()->empty());
  EXPECT_EQ(*async::block_on(mine.reload()), saved);
  EXPECT_EQ(*mine.presets(), saved);
}

TEST_F(UserPresetStore, AFailedSaveKeepsTheLibraryInMemory) {
  Store store(file(), kConfig, {{"user:1", "old", {0, 0}}});
  // NAN has no JSON form, so the save stops while converting values, before the file or the list
  // in memory is touched.
  auto saved = async::block_on(store.save({{"user:2", "new", {NAN, 0}}}));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "Failed to serialize Test user presets: value is not finite");
  EXPECT_EQ(*store.presets(), (Presets{{"user:1", "old", {0, 0}}}));
}

TEST_F(UserPresetStore, APoisonedLockRefusesEveryAccess) {
  Store store(file(), kConfig, {});
  store.poison();
  const std::string expected = "Failed to access saved Test user presets";
  EXPECT_EQ(store.presets().error().message(), expected);
  // The reload reads the file first and is refused only when it tries to put the result in memory.
  EXPECT_EQ(async::block_on(store.reload()).error().message(), expected);
  auto saved = async::block_on(store.save({{"user:1", "a", {1, 1}}}));
  EXPECT_EQ(saved.error().code(), pelvar_error::StatusCode::Internal);
  EXPECT_EQ(saved.error().message(), expected);
  EXPECT_TRUE(std::filesystem::exists(file()));  // the file was written before the lock refused
}

}  // namespace
