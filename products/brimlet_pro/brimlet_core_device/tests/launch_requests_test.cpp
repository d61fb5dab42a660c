// The requests that end by opening something with the default handler: the support file's
// folder, the product page and the user guide, against the recording launcher.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "run_together.h"
#include "send_request.h"
#include "zip/archive_reader.h"

namespace brimlet_core_device {
namespace {

namespace fs = std::filesystem;
namespace rq = requests;
using fixtures::outcome;
using fixtures::RecordingLauncher;
using fixtures::send_request;

constexpr std::string_view kOpener = "/usr/bin/xdg-open";
constexpr std::string_view kLaunchError = "/usr/bin/xdg-open: No such file or directory";

class LaunchRequestsTest : public fixtures::DeviceTest {};

std::string manifest_of(const fs::path& archive) {
  std::stringstream bytes;
  bytes << std::ifstream(archive, std::ios::binary).rdbuf();
  const std::string data = bytes.str();
  auto reader = zip::ArchiveReader::open(
      std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  if (!reader.ok()) return "unreadable archive";
  auto entry = reader->open_entry("manifest.txt");
  if (!entry.ok()) return "no manifest";
  auto content = entry->read();
  return content.ok() ? std::string(content->begin(), content->end()) : "unreadable manifest";
}

TEST_F(LaunchRequestsTest, TheProductPageIsHandedToTheDefaultHandler) {
  auto built = make_device();
  ASSERT_TRUE(send_request<rq::OpenProductPage>(built).ok());
  EXPECT_EQ(built.launcher->launches(),
            (std::vector<RecordingLauncher::Launch>{
                {std::string(kOpener), {"https://example.test/brimlet-pro"}}}));

  built.launcher->fail_with(std::string(kLaunchError));
  EXPECT_EQ(outcome(send_request<rq::OpenProductPage>(built)),
            fmt::format("INTERNAL: Failed to open Brimlet product page: "
                        "https://example.test/brimlet-pro: {}",
                        kLaunchError));
}

TEST_F(LaunchRequestsTest, TheSupportFileIsWrittenAndItsFolderOpened) {
  auto built = make_device();
  const fs::path folder = cache() / "Quorvane" / "Brimlet Pro" / "Support";
  const fs::path archive = folder / "Brimlet Pro Support.zip";
  // The answer says where the file went, so that the editor can tell the user.
  auto created = send_request<rq::GenerateSupportFile>(built);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->path, archive.string());
  // The manifest records the instance the device was given by the diagnostics.
  EXPECT_NE(
      manifest_of(archive).find(
          R"(diagnostic_context={"instance_id":1,"plugin_version":"1.0.2","session_id":"br-0",)"
          R"("host":"","host_version":"unknown","plugin_format":"unknown",)"),
      std::string::npos)
      << manifest_of(archive);
  EXPECT_EQ(built.launcher->launches(),
            (std::vector<RecordingLauncher::Launch>{{std::string(kOpener), {folder.string()}}}));

  // The archive is kept when its folder cannot be shown; the message names it.
  built.launcher->fail_with(std::string(kLaunchError));
  EXPECT_EQ(outcome(send_request<rq::GenerateSupportFile>(built)),
            fmt::format("INTERNAL: Failed to open Brimlet support file folder: {}: {}",
                        archive.string(), kLaunchError));
  EXPECT_TRUE(fs::exists(archive));
}

TEST_F(LaunchRequestsTest, SupportFileRequestsMadeWhileOneIsMadeShareItsOutcome) {
  auto built = make_device();
  built.launcher->hold();  // the first archive's folder opens only after every request came
  std::vector<core_device_interface::DeviceRequest> requests;
  for (int i = 0; i < 5; ++i)
    requests.push_back(rq::into_device_request<rq::GenerateSupportFile>({}));
  auto answers =
      fixtures::run_together(built, std::move(requests), [&] { built.launcher->release(); });
  for (auto& answer : answers) EXPECT_TRUE(answer.ok());
  EXPECT_EQ(built.launcher->launches().size(), 1u);

  // Once it is done, the next request (here from another editor) makes a new one.
  auto other = make_device();
  ASSERT_TRUE(send_request<rq::GenerateSupportFile>(other).ok());
  EXPECT_EQ(other.launcher->launches().size(), 1u);
}

TEST_F(LaunchRequestsTest, TheGuideOpensAtThePageOfTheLocaleOrAtASection) {
  struct Case {
    std::string locale;
    std::optional<std::string> section;
    std::string opened;  // file name of the one argument, or the error
  };
  const Case cases[] = {
      {"JA", std::nullopt, "ja.html"},
      {"pt-BR", std::nullopt, "en.html"},
      {"", std::nullopt, "en.html"},
      {"en", "ceiling", "jump-en-ceiling.html"},
      {"en", "", "INVALID_ARGUMENT: Invalid help document section: "},
      {"en", std::string(65, 'a'),
       "INVALID_ARGUMENT: Invalid help document section: " + std::string(65, 'a')},
      {"en", "../x", "INVALID_ARGUMENT: Invalid help document section: ../x"},
  };
  const fs::path guides = tmp() / "Quorvane" / "Brimlet Pro" / "help";
  for (const auto& c : cases) {
    auto built = make_device();
    auto answer = send_request<rq::OpenHelpDocument>(built, {c.locale, c.section});
    const auto launches = built.launcher->launches();
    if (!answer.ok()) {
      EXPECT_EQ(outcome(answer), c.opened);
      EXPECT_TRUE(launches.empty()) << "a refused section spawns no job";
      continue;
    }
    ASSERT_EQ(launches.size(), 1u) << c.locale;
    EXPECT_EQ(launches[0].program, kOpener);
    ASSERT_EQ(launches[0].arguments.size(), 1u);
    const fs::path opened = launches[0].arguments[0];
    EXPECT_EQ(opened.filename(), c.opened);
    EXPECT_EQ(opened.parent_path().parent_path(), guides);
    EXPECT_TRUE(fs::exists(opened));
  }
}

TEST_F(LaunchRequestsTest, AGuideThatCannotBeWrittenOrOpenedFailsWithItsPlace) {
  auto built = make_device();
  built.launcher->fail_with(std::string(kLaunchError));
  auto refused = send_request<rq::OpenHelpDocument>(built, {"en", std::nullopt});
  const auto launches = built.launcher->launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(outcome(refused), fmt::format("INTERNAL: Failed to open Brimlet Pro user guide: {}: {}",
                                          launches[0].arguments[0], kLaunchError));

  // A file where the guide's folder goes: nothing can be written below it, nothing is opened.
  fs::remove_all(tmp() / "Quorvane");
  std::ofstream(tmp() / "Quorvane") << "x";
  auto unwritten = send_request<rq::OpenHelpDocument>(built, {"en", std::nullopt});
  EXPECT_EQ(outcome(unwritten).rfind("INTERNAL: Failed to extract Brimlet Pro user guide: ", 0), 0u)
      << outcome(unwritten);
  EXPECT_EQ(built.launcher->launches().size(), 1u);
}

}  // namespace
}  // namespace brimlet_core_device
