#include "quorvane_plugin_diagnostics/scrub.h"

#include <gtest/gtest.h>

#include "json/parse.h"
#include "json/write.h"

namespace quorvane_plugin_diagnostics {
namespace {

std::string scrubbed(std::string_view event) {
  auto parsed = json::parse(event);
  EXPECT_TRUE(parsed.ok());
  return json::write_compact(scrub_report_event(std::move(parsed).value()));
}

TEST(ScrubReportEvent, FileNameIsTheTextAfterTheLastSlashOfEitherKind) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/Users/a/b/engine", "engine"}, {"C:\\a\\engine", "engine"}, {"a/b\\c", "c"},
      {"/Library/Plug-Ins/", ""},      {"engine", "engine"},        {"", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(path_file_name(path), name) << path;
}

// Every place a path can hide: the event's stack, exceptions, threads (a raw stack is left
// alone), debug images of each kind, and the machine's names.
constexpr std::string_view kEvent = R"({
  "tags": {"code": "CODE"},
  "server_name": "studio-mac",
  "contexts": {"device": {"type": "device", "name": "Alice's Mac", "arch": "x86_64"},
               "os": {"type": "os", "name": "Linux"}},
  "stacktrace": {"frames": [{"abs_path": "/Users/a/b/engine", "package": "/Library/Brimlet Pro.clap/x"}]},
  "exception": {"values": [{"stacktrace": {"frames": [{"abs_path": "C:\\a\\engine"}]},
                            "raw_stacktrace": {"frames": [{"abs_path": "/raw/path"}]}}]},
  "threads": {"values": [{"stacktrace": {"frames": [{"filename": "kept.cpp", "abs_path": "/src/kept.cpp"}]}}]},
  "debug_meta": {"images": [
    {"type": "elf", "code_file": "/home/a/.clap/brimlet_pro.clap", "debug_file": "/usr/lib/debug/x.debug"},
    {"type": "wasm", "code_file": "/a/app.wasm"},
    {"type": "apple", "name": "/Library/Audio/Plug-Ins/"},
    {"type": "proguard", "code_file": "/stays/as/is"}]}
})";

std::string event_with_code(std::string_view code) {
  std::string text(kEvent);
  text.replace(text.find("CODE"), 4, code);
  return text;
}

TEST(ScrubReportEvent, MainThreadReportsKeepTheirStacksWithFileNamesOnly) {
  EXPECT_EQ(
      scrubbed(event_with_code("clap.main_thread_violation")),
      R"({"tags":{"code":"clap.main_thread_violation"},)"
      R"("contexts":{"device":{"type":"device","arch":"x86_64"},"os":{"type":"os","name":"Linux"}},)"
      R"("stacktrace":{"frames":[{"package":"x","filename":"engine"}]},)"
      R"("exception":{"values":[{"stacktrace":{"frames":[{"filename":"engine"}]},)"
      R"("raw_stacktrace":{"frames":[{"abs_path":"/raw/path"}]}}]},)"
      R"("threads":{"values":[{"stacktrace":{"frames":[{"filename":"kept.cpp"}]}}]},)"
      R"("debug_meta":{"images":[{"type":"elf","code_file":"brimlet_pro.clap","debug_file":"x.debug"},)"
      R"({"type":"wasm","code_file":"app.wasm"},{"type":"apple","name":""},)"
      R"({"type":"proguard","code_file":"/stays/as/is"}]}})");
}

TEST(ScrubReportEvent, GuiReportsLoseStacksExceptionsThreadsAndImages) {
  EXPECT_EQ(
      scrubbed(event_with_code("gui.creation_failed")),
      R"({"tags":{"code":"gui.creation_failed"},)"
      R"("contexts":{"device":{"type":"device","arch":"x86_64"},"os":{"type":"os","name":"Linux"}},)"
      R"("exception":{"values":[]},"threads":{"values":[]},"debug_meta":{"images":[]}})");
  // Only the exact prefix counts.
  EXPECT_NE(scrubbed(event_with_code("GUI.creation_failed")).find("\"frames\""), std::string::npos);
}

TEST(ScrubReportEvent, OnlyADeviceContextLosesItsName) {
  EXPECT_EQ(scrubbed(R"({"contexts":{"device":{"name":"m"}}})"), R"({"contexts":{"device":{}}})");
  EXPECT_EQ(scrubbed(R"({"contexts":{"device":{"type":"gpu","name":"m"}}})"),
            R"({"contexts":{"device":{"type":"gpu","name":"m"}}})");
  EXPECT_EQ(scrubbed(R"({"contexts":{"app":{"name":"m"}},"tags":{"code":7}})"),
            R"({"contexts":{"app":{"name":"m"}},"tags":{"code":7}})");
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
