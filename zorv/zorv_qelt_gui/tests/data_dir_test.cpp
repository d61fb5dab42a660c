#include "zorv_qelt_gui/data_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace zorv_qelt_gui {
namespace {

TEST(WebviewDataDir, ReverseDomainIdsGoUnderTheDataHomeOthersUnderTheTempFolder) {
  const std::filesystem::path home = "/h";
  const std::filesystem::path temp = "/t";
  struct Case {
    const char* id;
    const char* dir;
  };
  const Case cases[] = {
      {"org.acme.meter.v2", "/h/org.acme.meter-v2/webview/org.acme.meter.v2"},
      {"com.quorvane.brimlet-pro", "/h/com.quorvane.brimlet-pro/webview/com.quorvane.brimlet-pro"},
      // Spaces and non-ASCII bytes become '_', in the folder name only.
      {"org.my co.m\xC3\xA9ter", "/h/org.my_co.m__ter/webview/org.my_co.m__ter"},
      // Empty leading parts are left out of the dotted name.
      {"..app", "/h/app/webview/..app"},
      {"meter", "/t/meter/webview/data"},
      {"acme.meter", "/t/acme.meter/webview/data"},
      {"acme.meter.", "/t/acme.meter./webview/data"},
  };
  for (const Case& c : cases) {
    const auto in_home = data_home_webview_dir(c.id, home);
    EXPECT_EQ(in_home.value_or(temp_webview_dir(c.id, temp)), c.dir) << c.id;
  }
}

TEST(WebviewDataDir, IsCreatedPrivateUnderXdgDataHome) {
  std::string pattern = ::testing::TempDir() + "webview_data_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  const auto data_home = root / "share";
  ASSERT_EQ(::setenv("XDG_DATA_HOME", data_home.c_str(), 1), 0);
  auto dir = create_webview_data_dir("org.acme.meter");
  ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, data_home / "org.acme.meter" / "webview" / "org.acme.meter");
  for (auto p = *dir; p != root; p = p.parent_path()) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zorv_qelt_gui
