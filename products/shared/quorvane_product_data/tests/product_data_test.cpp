#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "quorvane_product_data/product_data.h"

namespace {

// Sets or unsets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
  void set(const char* value) {
    if (value) ::setenv(name_, value, 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

using quorvane_product_data::product_data_dir;
using quorvane_product_data::settings_file;

TEST(ProductData, FoldersFollowHomeAtEveryCall) {
  EnvVar home("HOME", "/Users/ann");
  EXPECT_EQ(settings_file("Brimlet Pro")->string(),
            "/Users/ann/Library/Application Support/Quorvane/Brimlet Pro/settings.json");
  EXPECT_EQ(quorvane_product_data::product_local_data_dir("Brimlet Pro"),
            product_data_dir("Brimlet Pro"));
  home.set("/Users/bob/");
  EXPECT_EQ(product_data_dir("Other")->string(),
            "/Users/bob/Library/Application Support/Quorvane/Other");
  home.set("");
  EXPECT_EQ(product_data_dir("Brimlet Pro")->string(),
            "Library/Application Support/Quorvane/Brimlet Pro");
  home.set(nullptr);
  EXPECT_FALSE(quorvane_product_data::application_support_dir().has_value());
  EXPECT_FALSE(product_data_dir("Brimlet Pro").has_value());
  EXPECT_FALSE(settings_file("Brimlet Pro").has_value());
}

TEST(ProductData, TemporaryFolderIsTmpdirElseTmp) {
  EnvVar tmpdir("TMPDIR", "/private/tmp/x/");
  EXPECT_EQ((quorvane_product_data::process_temporary_dir() / "Quorvane").string(),
            "/private/tmp/x/Quorvane");
  tmpdir.set(nullptr);
  EXPECT_EQ(quorvane_product_data::process_temporary_dir().string(), "/tmp");
  tmpdir.set("");
  EXPECT_EQ(quorvane_product_data::process_temporary_dir().string(), "/tmp");
}

}  // namespace
