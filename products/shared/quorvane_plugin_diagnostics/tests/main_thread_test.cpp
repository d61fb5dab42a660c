#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/thread_id.h"
#include "diagnostics_fixture.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

// Runs `work` on a thread of its own and gives that thread's id text.
std::string on_other_thread(const std::function<void()>& work) {
  std::string id;
  std::thread([&] {
    id = base::current_thread_id_text();
    work();
  }).join();
  return id;
}

class MainThreadTest : public DiagnosticsTest {
 protected:
  PluginDiagnostics diagnostics{config_with_endpoint(kQuietEndpoint)};
  const std::string main = base::current_thread_id_text();
};

TEST_F(MainThreadTest, AttachesAndDetachesOnOneThreadAreCounted) {
  diagnostics.attach_main_thread();
  diagnostics.attach_main_thread();
  diagnostics.detach_main_thread();
  diagnostics.detach_main_thread();
  EXPECT_EQ(
      messages(),
      (Lines{"Brimlet plugin main thread attached thread_id=" + main,
             "Brimlet plugin main thread attached again thread_id=" + main + " attach_count=2",
             "Brimlet plugin main thread detached thread_id=" + main + " attach_count=1",
             "Brimlet plugin main thread detached thread_id=" + main + " attach_count=0"}));
  // No thread is recorded any more: nothing is a violation.
  on_other_thread(
      [&] { EXPECT_FALSE(diagnostics.report_main_thread_violation("gui.show", normal_host())); });
  EXPECT_TRUE(messages().empty());
}

TEST_F(MainThreadTest, AttachAndDetachFromAnotherThreadAreReportedOncePerCode) {
  diagnostics.attach_main_thread();
  messages();
  const std::string other = on_other_thread([&] {
    diagnostics.attach_main_thread();
    diagnostics.attach_main_thread();
  });
  EXPECT_EQ(messages(),
            Lines{"Brimlet plugin main thread was attached from a different thread: expected=" +
                  main + ", current=" + other});
  // Both attaches counted; the first thread stays recorded.
  diagnostics.detach_main_thread();
  EXPECT_EQ(messages(),
            Lines{"Brimlet plugin main thread detached thread_id=" + main + " attach_count=2"});
  const std::string third = on_other_thread([&] {
    diagnostics.detach_main_thread();
    diagnostics.detach_main_thread();
  });
  EXPECT_EQ(messages(),
            Lines{"Brimlet plugin main thread was detached from a different thread: expected=" +
                  main + ", current=" + third});
  // The mismatched detaches counted too: the thread is forgotten.
  on_other_thread(
      [&] { EXPECT_FALSE(diagnostics.report_main_thread_violation("gui.hide", normal_host())); });
}

TEST_F(MainThreadTest, DetachBeforeAnyAttachIsReported) {
  diagnostics.detach_main_thread();
  diagnostics.detach_main_thread();
  EXPECT_EQ(messages(),
            Lines{"Brimlet plugin main thread was detached before attach: current=" + main});
}

TEST_F(MainThreadTest, ValidationHostsAreNotTracked) {
  diagnostics.retain_instance(validation_host(), true);
  messages();
  diagnostics.attach_main_thread();
  on_other_thread([&] {
    diagnostics.detach_main_thread();
    diagnostics.detach_main_thread();
    EXPECT_FALSE(diagnostics.report_main_thread_violation("gui.show", validation_host()));
  });
  EXPECT_TRUE(messages().empty());
  diagnostics.release_instance();
}

TEST_F(MainThreadTest, ViolationsAnswerEveryTimeAndAreReportedOnceUntilReset) {
  diagnostics.attach_main_thread();
  messages();
  EXPECT_FALSE(diagnostics.report_main_thread_violation("gui.show", normal_host()));
  std::vector<std::optional<std::string>> answers;
  const std::string other = on_other_thread([&] {
    answers.push_back(diagnostics.report_main_thread_violation("gui.show", normal_host()));
    answers.push_back(diagnostics.report_main_thread_violation("gui.hide", normal_host()));
  });
  const std::string show =
      "Host is misbehaving: Brimlet GUI main-thread API 'gui.show' was called "
      "from a non-main thread: expected=" +
      main + ", current=" + other;
  const std::string hide =
      "Host is misbehaving: Brimlet GUI main-thread API 'gui.hide' was called "
      "from a non-main thread: expected=" +
      main + ", current=" + other;
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{show, hide}));
  EXPECT_EQ(messages(), Lines{show});  // one code, one line

  diagnostics.reset_main_thread_state();
  diagnostics.attach_main_thread();
  messages();
  const std::string again = on_other_thread(
      [&] { EXPECT_TRUE(diagnostics.report_main_thread_violation("gui.show", normal_host())); });
  EXPECT_EQ(messages(), Lines{"Host is misbehaving: Brimlet GUI main-thread API 'gui.show' was "
                              "called from a non-main thread: expected=" +
                              main + ", current=" + again});
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
