#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <filesystem>
#include <string>

#include "presets/preset_catalog.h"
#include "quorvane_product_data/atomic_file.h"
#include "quorvane_user_presets/user_preset_file.h"

namespace fs = std::filesystem;
namespace presets = brimlet_core_device::presets;

namespace {

constexpr quorvane_user_presets::UserPresetFileConfig kBrimlet{"Brimlet Pro", 2};

TEST(UserPresetFileFormat, BrimletPresetsRoundTripBitForBit) {
  std::string templ = (fs::temp_directory_path() / "brimlet_presets_XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path file = fs::path(templ) / "Brimlet Pro" / "user_presets.json";

  const std::vector<presets::UserPreset> library = {
      {"user:1765860000000", "Vocal bus", {0.8, 1.0, 0.69, 10.0 / 24, 23.0 / 24, 1e-7, 0.0}},
      {"user:1765860000001", "Loud", {1.0, 0.0, 0.1 + 0.2, 0.875, 1.0, 0.15, 1.0}},
  };
  ASSERT_TRUE(quorvane_user_presets::save_user_preset_file(file, kBrimlet, library).ok());
  EXPECT_EQ(quorvane_product_data::read_whole_file(file).value(),
            "{\n"
            "  \"schema_version\": 2,\n"
            "  \"presets\": [\n"
            "    {\n"
            "      \"id\": \"user:1765860000000\",\n"
            "      \"name\": \"Vocal bus\",\n"
            "      \"values\": {\n"
            "        \"dry_wet\": 0.8,\n"
            "        \"soft_clip_enable\": 1.0,\n"
            "        \"curve\": 0.69,\n"
            "        \"clean_below\": 0.4166666666666667,\n"
            "        \"ceiling\": 0.9583333333333334,\n"
            "        \"inflate\": 1e-7,\n"
            "        \"inflate_enable\": 0.0\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"user:1765860000001\",\n"
            "      \"name\": \"Loud\",\n"
            "      \"values\": {\n"
            "        \"dry_wet\": 1.0,\n"
            "        \"soft_clip_enable\": 0.0,\n"
            "        \"curve\": 0.30000000000000004,\n"
            "        \"clean_below\": 0.875,\n"
            "        \"ceiling\": 1.0,\n"
            "        \"inflate\": 0.15,\n"
            "        \"inflate_enable\": 1.0\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  const auto back = quorvane_user_presets::load_user_preset_file<presets::NormalizedPresetValues>(
      file, kBrimlet);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back, library);
  EXPECT_EQ(std::bit_cast<uint64_t>(back[1].values.curve), std::bit_cast<uint64_t>(0.1 + 0.2));
  fs::remove_all(templ);
}

// Before, such a file loaded and every later save of the library failed on the infinity.
TEST(UserPresetFileFormat, AValuePastTheDoubleRangeSetsTheFileAsideAndSavingStillWorks) {
  std::string templ = (fs::temp_directory_path() / "brimlet_presets_XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path folder = fs::path(templ) / "Brimlet Pro";
  const fs::path file = folder / "user_presets.json";
  fs::create_directories(folder);
  ASSERT_TRUE(quorvane_product_data::replace_file(
                  file, R"({"schema_version":2,"presets":[{"id":"user:1","name":"Big",)"
                        R"("values":{"dry_wet":1,"curve":1e400,"clean_below":1,"ceiling":1}}]})")
                  .ok());

  auto loaded = quorvane_user_presets::load_user_preset_file<presets::NormalizedPresetValues>(
      file, kBrimlet);
  EXPECT_TRUE(loaded.empty());
  EXPECT_FALSE(fs::exists(file));  // set aside, not lost
  loaded.push_back({"user:2", "New", presets::NormalizedPresetValues{}});
  EXPECT_TRUE(quorvane_user_presets::save_user_preset_file(file, kBrimlet, loaded).ok());
  fs::remove_all(templ);
}

}  // namespace
