// clap-test-host's editor mode against the adapter's test bundle, whose editor journals every GUI
// call: the window it opens, the calls in a host's order, resizing, hiding and showing, the
// screenshot (read back by ImageMagick) and the audio that runs meanwhile. Under a virtual X
// server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clap_test_host_editor/editor_window.h"

extern char** environ;

namespace clap_test_host_editor {
namespace {

namespace fs = std::filesystem;

// Runs `argv` with its standard output and error in files; the exit status.
int run(std::vector<std::string> argv, const fs::path& out, const fs::path& err) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string text_of(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A PNG decoded by ImageMagick into width, height and RGB bytes.
struct Decoded {
  int width = 0;
  int height = 0;
  std::string rgb;
  uint32_t at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint8_t(rgb[i]) << 16) | (uint8_t(rgb[i + 1]) << 8) | uint8_t(rgb[i + 2]);
  }
};

Decoded decode(const fs::path& png, const fs::path& work) {
  const fs::path ppm = work / "shot.ppm";
  EXPECT_EQ(run({"convert", png.string(), "-depth", "8", ("ppm:" + ppm.string())},
                work / "convert.out", work / "convert.err"),
            0)
      << text_of(work / "convert.err");
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Decoded image;
  in >> magic >> image.width >> image.height >> maximum;
  in.get();
  image.rgb.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(image.rgb.size(), static_cast<size_t>(image.width) * image.height * 3);
  return image;
}

TEST(EditorMode, OpensTheEditorInItsWindowAndCarriesOutTimedCommandsWithAudioRunning) {
  const fs::path work = fs::temp_directory_path() / ("editor_mode_" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path journal = work / "journal.txt";
  ASSERT_EQ(setenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL", journal.c_str(), 1), 0);

  const int status = run({CLAP_TEST_HOST_PATH, "editor", TEST_PLUGIN_PATH, "--no-stdin", "--audio",
                          "signal", "--at", "100", "resize 640x400", "--at", "200", "hide", "--at",
                          "300", "show", "--screenshot", (work / "shot.png").string(), "--after",
                          "500"},
                         work / "out.txt", work / "err.txt");
  ASSERT_EQ(status, 0) << text_of(work / "err.txt");

  // The host's own account, and the window id it handed over.
  const std::vector<std::string> out = lines_of(work / "out.txt");
  ASSERT_GE(out.size(), 2u);
  unsigned long long window = 0;
  ASSERT_EQ(std::sscanf(out[1].c_str(), "window %llu 800x600", &window), 1) << out[1];
  const std::vector<std::string> expected_out{
      "gui.create x11", out[1], "gui.set_parent", "gui.show", "audio on",
      // The editor keeps 16:9, so 640x400 becomes 640x360.
      "resized 640x360", "gui.hide", "gui.show", "screenshot " + (work / "shot.png").string() + " 640x360"};
  ASSERT_GE(out.size(), expected_out.size() + 1);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + expected_out.size()), expected_out);
  unsigned long long blocks = 0;
  ASSERT_EQ(std::sscanf(out.back().c_str(), "audio blocks %llu", &blocks), 1) << out.back();
  EXPECT_GT(blocks, 0u);

  // What the plug-in saw, in a host's order, with the window and the sizes it was given.
  const std::vector<std::string> calls = lines_of(journal);
  const std::vector<std::string> gui_calls_expected{
      "gui.create", "gui.set_scale", "gui.set_parent x11 " + std::to_string(window), "gui.show",
      "gui.set_size 640x360", "gui.hide", "gui.show", "gui.destroy"};
  std::vector<std::string> gui_calls;
  for (const std::string& call : calls) {
    if (call.rfind("gui.", 0) == 0) gui_calls.push_back(call);
  }
  EXPECT_EQ(gui_calls, gui_calls_expected);

  // The screenshot is the resized window: the host's colour wherever the editor draws nothing
  // (the test editor draws nothing at all).
  const Decoded shot = decode(work / "shot.png", work);
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 360);
  for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 359}, {639, 359}, {320, 180}}) {
    EXPECT_EQ(shot.at(x, y), kHostBackground) << x << "," << y;
  }
  fs::remove_all(work);
}

// In each of its loops the host keeps its main thread busy when told, opens the editor again
// after destroying it, and reports its longest turn at the end when asked; without an editor host below
// it (the test bundle starts none) a pause is an error.
TEST(EditorMode, BlocksReopensAndReportsItsLongestTurnInEveryLoop) {
  const fs::path work = fs::temp_directory_path() / ("editor_loops_" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path journal = work / "journal.txt";
  ASSERT_EQ(setenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL", journal.c_str(), 1), 0);
  for (const std::string loop : {"own", "glib-timer", "none"}) {
    fs::remove(journal);
    const int status = run({CLAP_TEST_HOST_PATH, "editor", TEST_PLUGIN_PATH, "--no-stdin",
                            "--longest-turn", "--host-loop", loop, "--at", "50", "block-host 200",
                            "--at", "60", "destroy", "--at", "70", "open", "--at", "300", "quit"},
                           work / "out.txt", work / "err.txt");
    ASSERT_EQ(status, 0) << loop << ": " << text_of(work / "err.txt");
    std::vector<std::string> steps;
    int turn_lines = 0;
    for (const std::string& line : lines_of(work / "out.txt")) {
      unsigned long long ms = 0;
      char tail = 0;
      if (std::sscanf(line.c_str(), "longest host turn %llu m%c", &ms, &tail) == 2 && tail == 's') {
        ++turn_lines;
      } else if (line.rfind("block", 0) == 0 || line.rfind("gui.", 0) == 0) {
        steps.push_back(line);
      }
    }
    EXPECT_EQ(turn_lines, 1) << loop;
    EXPECT_EQ(steps, (std::vector<std::string>{"gui.create x11", "gui.set_parent", "gui.show",
                                               "blocking host 200 ms", "blocked host 200 ms",
                                               "gui.destroy", "gui.create x11", "gui.set_parent",
                                               "gui.show"}))
        << loop;
    std::vector<std::string> creates;
    for (const std::string& call : lines_of(journal)) {
      if (call == "gui.create" || call == "gui.destroy") creates.push_back(call);
    }
    EXPECT_EQ(creates, (std::vector<std::string>{"gui.create", "gui.destroy", "gui.create",
                                                 "gui.destroy"}))
        << loop;
  }

  EXPECT_EQ(run({CLAP_TEST_HOST_PATH, "editor", TEST_PLUGIN_PATH, "--no-stdin", "--at", "50",
                 "pause-editor-host 100", "--at", "100", "quit"},
                work / "out.txt", work / "err.txt"),
            1);
  EXPECT_NE(text_of(work / "err.txt").find("no editor host to pause\n"), std::string::npos);
  fs::remove_all(work);
}

}  // namespace
}  // namespace clap_test_host_editor
