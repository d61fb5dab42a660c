// The requests that end by opening something with the default handler: the support file's
// folder, the product page and the user guide, against the recording launcher.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <sstream>

#include "async/local_executor.h"
#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "pelvar_worker_pool/job_handle.h"
#include "pelvar_worker_pool/pool.h"
#include "quorvane_help_document/content_key.h"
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

using Answer = fixtures::Answer;

async::Future<Answer> help_request(const fixtures::DeviceTest::Built& built, std::string section) {
  return built.device->edit_control()->handle_request(
      rq::into_device_request<rq::OpenHelpDocument>({"en", std::move(section)}));
}

// Polls a request once, which starts its job, and leaves it waiting.
void start(async::Future<Answer>& request) {
  async::block_on(async::Future<base::Unit>([&](async::Context& cx) -> async::Poll<base::Unit> {
    (void)request.poll(cx);
    return base::Unit{};
  }));
}

// The opens and closes of the files of one folder as the kernel reports them, so that a test
// sees which files the jobs read without a hook inside them.
class FolderAccess {
 public:
  explicit FolderAccess(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE), 0);
  }
  ~FolderAccess() { ::close(fd_); }

  // "open" and "close", one for each access of the file `name` so far, in order.
  std::vector<std::string> of(std::string_view name) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) {
          seen_.emplace_back(event->name, (event->mask & IN_OPEN) != 0 ? "open" : "close");
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    std::vector<std::string> out;
    for (const auto& [file, what] : seen_) {
      if (file == name) out.push_back(what);
    }
    return out;
  }

 private:
  int fd_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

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

// A burst of help requests (a page or a user asking for thirty sections): the guide's files are
// checked once for all that arrive while it is busy, never by two jobs at once, and every
// request still opens its own section, in the order they came.
TEST_F(LaunchRequestsTest, ThirtyHelpRequestsAtOnceCheckTheGuideOnceAndEachOpenTheirSection) {
  auto built = make_device();
  const fs::path folder = tmp() / "Quorvane" / "Brimlet Pro" / "help" /
                          quorvane_help_document::content_key(kGuideFiles);
  fs::create_directories(folder);
  FolderAccess access(folder);

  // The first request writes the guide and is held in its launch, so that the thirty arrive
  // while the guide is busy with it.
  built.launcher->hold();
  auto first = help_request(built, "s0");
  start(first);
  built.launcher->wait_until_entered();
  std::vector<core_device_interface::DeviceRequest> burst;
  for (int i = 1; i <= 30; ++i) {
    burst.push_back(rq::into_device_request<rq::OpenHelpDocument>({"en", "s" + std::to_string(i)}));
  }
  auto answers =
      fixtures::run_together(built, std::move(burst), [&] { built.launcher->release(); });
  for (auto& answer : answers) EXPECT_TRUE(answer.ok()) << answer.error().display();
  EXPECT_TRUE(async::block_on(std::move(first)).ok());

  // The first one found no page and wrote it; one check compared it for the thirty.
  EXPECT_EQ(access.of("en.html"), (std::vector<std::string>{"open", "close"}));
  const auto launches = built.launcher->launches();
  ASSERT_EQ(launches.size(), 31u);
  for (size_t i = 0; i < launches.size(); ++i) {
    const std::string section = "s" + std::to_string(i);
    const fs::path jump = folder / ("jump-en-" + section + ".html");
    EXPECT_EQ(launches[i].arguments, std::vector<std::string>{jump.string()});
    std::stringstream page;
    page << std::ifstream(jump).rdbuf();
    EXPECT_NE(page.str().find("url=./en.html#" + section + "\""), std::string::npos) << jump;
  }
}

// What the user asked for still happens when the request is dropped (the editor closed) before
// its job began: a help request queued behind another on its guide, and a product page waiting
// for a worker of the busy pool.
TEST_F(LaunchRequestsTest, ARequestDroppedBeforeItsJobBeganStillOpensWhatItAskedFor) {
  auto built = make_device();
  built.launcher->hold();
  auto held = help_request(built, "held");
  start(held);
  built.launcher->wait_until_entered();
  {
    auto dropped = help_request(built, "dropped");
    start(dropped);
  }
  built.launcher->release();
  ASSERT_TRUE(send_request<rq::OpenHelpDocument>(built, {"en", "after"}).ok());
  EXPECT_TRUE(async::block_on(std::move(held)).ok());
  std::vector<std::string> opened;
  for (const auto& launch : built.launcher->launches()) {
    opened.push_back(fs::path(launch.arguments.at(0)).filename().string());
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"jump-en-held.html", "jump-en-dropped.html",
                                              "jump-en-after.html"}));

  auto pool = pelvar_worker_pool::Pool::shared();
  std::latch busy(static_cast<std::ptrdiff_t>(pool->max_threads()));
  std::latch go(1);
  std::vector<pelvar_worker_pool::JobHandle<base::Unit>> blockers;
  for (size_t i = 0; i < pool->max_threads(); ++i) {
    blockers.push_back(pelvar_worker_pool::spawn_job_on(pool, [&] {
      busy.count_down();
      go.wait();
    }));
  }
  busy.wait();
  {
    auto dropped = built.device->edit_control()->handle_request(
        rq::into_device_request<rq::OpenProductPage>({}));
    start(dropped);
  }
  go.count_down();
  blockers.clear();
  ASSERT_EQ(pool.use_count(), 1);
  pool.reset();  // the last holder: the workers finish what is queued, then end
  ASSERT_EQ(pelvar_worker_pool::settle_jobs(std::chrono::seconds(20), {}), 0u);
  EXPECT_EQ(built.launcher->launches().back().arguments,
            std::vector<std::string>{std::string(kProductPage)});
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
