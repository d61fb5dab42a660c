// The GUI shell in the test host's editor mode: the test bundle's editor (the GUI controller
// over the test runtime factory) opened in an X11 window of the host's own, resized, hidden,
// shown and destroyed on the host's timed commands, with the shell's and the runtime's lines
// read back from the bundle's log. Under a virtual X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "clap_test_host_editor/editor_session.h"
#include "test_support/log_file_records.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBundlePath = ZORV_QELT_GUI_TEST_BUNDLE_PATH;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EditorMode, TheTestHostOpensResizesHidesShowsAndDestroysTheEditor) {
  const fs::path logs = fs::path(::testing::TempDir()) / ("qelt_gui_editor_" + std::to_string(getpid()));
  fs::create_directories(logs);
  setenv("ZORV_LOG_DIR", logs.c_str(), 1);
  setenv("ZORV_LOG", "debug", 1);

  clap_test_host_editor::EditorOptions options;
  options.bundle_path = kBundlePath;
  options.read_stdin = false;
  // The runtime is made on the first turns of the host's loop, well before the first command.
  options.timed_commands = {
      {300, "resize 3000x3000"}, {400, "hide"}, {500, "show"}, {600, "destroy"}, {700, "quit"}};
  std::ostringstream out, err;
  ASSERT_EQ(clap_test_host_editor::run_editor(options, out, err), 0) << err.str();

  const std::vector<std::string> host_lines = lines_of(out.str());
  ASSERT_GE(host_lines.size(), 2u);
  unsigned long long window = 0;
  ASSERT_EQ(std::sscanf(host_lines[1].c_str(), "window %llu 1151x658", &window), 1)
      << host_lines[1];
  EXPECT_EQ(host_lines, (std::vector<std::string>{"gui.create x11", host_lines[1],
                                                  "gui.set_parent", "gui.show",
                                                  "resized 2760x1260", "gui.hide", "gui.show",
                                                  "gui.destroy"}));

  // The plug-in is gone, so its log is complete.
  const std::vector<std::string> logged = test_support::messages_of(
      test_support::read_log_records(logs / "Qelt GUI Test Latest.log"));
  const std::string config = "GuiConfig { api: X11, is_floating: false }";
  EXPECT_EQ(
      test_support::first_missing_in_order(
          logged,
          {
              "qelt controller: create called: configuration=" + config,
              "qelt controller: create completed: generation=1",
              "qelt controller: set_scale called: scale=1",
              "qelt controller: get_size called: width=1151, height=658",
              "qelt controller: set_parent called",
              "qelt controller: posting runtime creation: generation=1",
              "qelt controller: set_parent completed",
              // The host shows at once; the creation under way takes that over.
              "qelt controller: show called",
              "qelt controller: runtime creation pending while another creation is in "
              "progress: generation=1",
              "qelt controller: show completed by scheduled runtime creation",
              "qelt controller: posted runtime creation started: generation=1",
              "qelt runtime: acquiring GUI thread lease",
              "test runtime: create 1151x658 parent=" + std::to_string(window),
              "qelt controller: runtime handle created",
              "test runtime: 1: set_scale 1",
              "test runtime: 1: set_size 1151x658",
              "qelt controller: dropping redundant pending runtime creation: generation=1",
              "qelt controller: posted runtime creation completed: generation=1",
              "qelt runtime 1: set_size requested: width=2760, height=1260",
              "test runtime: 1: set_size 2760x1260",
              "qelt controller: hide called",
              "test runtime: 1: hide",
              "qelt controller: hide completed",
              "qelt controller: show called",
              "qelt controller: show existing runtime",
              "test runtime: 1: show",
              "qelt controller: show completed on existing runtime",
              "qelt controller: destroy called",
              "qelt runtime 1: destroy requested",
              "qelt controller: destroy completed",
              "qelt runtime 1: removing runtime from GUI thread",
              "test runtime: 1: dropped",
              "qelt runtime 1: removed runtime from GUI thread",
          }),
      "");
  std::error_code ignored;
  fs::remove_all(logs, ignored);
}

}  // namespace
