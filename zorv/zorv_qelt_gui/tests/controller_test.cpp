// The GUI controller as the CLAP adapter drives it, with the test thread as the host's GUI
// thread: queries in host pixels, sessions and their runtimes created on the run loop,
// requests that arrive while a creation is under way, sizes, scales, reparenting, the
// recreate delay, calls from threads that are not the GUI thread, and the backdrop the editor
// is placed in.
#include "zorv_qelt_gui/controller.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_backdrop.h"
#include "fake_host_gui.h"
#include "host_loop.h"
#include "test_runtime.h"
#include "zorv_qelt_gui/gui_thread_lease.h"

namespace zorv_qelt_gui {
namespace {

using namespace std::chrono_literals;
using testing::FakeHostGui;
using testing::RuntimeJournal;
using testing::TestRuntimeFactory;
using testing::turn_until;
using zorv_clap_adapter::GuiApi;
using zorv_clap_adapter::GuiSize;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginStatus;
using zorv_clap_adapter::X11Window;
using zorv_host_context::HostKind;

// The log target handed to take_lines when a test compares the controller's log lines as an exact
// list.
constexpr std::string_view kTarget = "zorv_qelt_gui::controller";

// The defaults describe an unknown host running the CLAP build. HostSizeTest passes its own kind
// and format, because the controller treats one such pairing differently.
zorv_clap_adapter::HostContext host_context(HostKind kind = HostKind::Unknown,
                                            zorv_clap_adapter::PluginFormat format =
                                                zorv_clap_adapter::PluginFormat::Clap) {
  zorv_host_context::DetectedHost detected;
  detected.name = "Test Host";
  detected.kind = kind;
  return zorv_clap_adapter::HostContext(detected, format, {});
}

PluginStatus error_status(PluginError error) { return base::err(std::move(error)); }

// The fixture wires one controller to a journal, a log capture, a resize handle and a clock that
// the test moves by hand. Runtime and backdrop events land in the journal as lines of text, and a
// runtime's own lines start with its number, as in "1: hide". Most tests make a few host calls,
// turn the run loop and compare the whole journal, so an extra, missing or reordered call fails
// them.
class ControllerTest : public ::testing::Test {
 protected:
  // Both owners of leases go first, then the loop is turned until the count is zero. A runtime
  // ends on a later turn than the destroy that drops it, so without the wait its lease could still
  // be held when the next test starts.
  void TearDown() override {
    controller.reset();
    other_editor.reset();
    EXPECT_TRUE(turn_until([] { return GuiThreadLease::ref_count() == 0; }));
  }

  std::shared_ptr<QeltGuiController> make_controller(
      zorv_clap_adapter::HostContext context = host_context()) {
    // The clock callback reads the field at the time of the call, so adding to now moves the time
    // for a controller that already exists. The journal and resize handle are the fixture's own,
    // so a controller made later starts with the size the handle holds by then.
    return QeltGuiController::make(std::make_unique<TestRuntimeFactory>(journal), resize,
                                     std::move(context), [this] { return now; });
  }
  // A controller whose factory names its page's colour, over test backdrops.
  void use_backdrops(std::optional<std::array<uint8_t, 4>> page_background = kPageBackground) {
    // This replaces the fixture's default controller, so it has to come before create or open.
    // With no colour given, the controller makes no backdrop.
    controller = QeltGuiController::make(
        std::make_unique<TestRuntimeFactory>(journal, page_background), resize, host_context(),
        [this] { return now; }, backdrops.maker());
  }
  bool journal_has(const std::string& line) {
    // peek leaves the lines where they are, so waiting for a line does not remove it from the
    // later take that compares the full list. The match is on the whole line: "create 1151x658
    // parent=42" is not found in "create 1151x658 parent=42 host=7".
    auto lines = journal->peek();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool wait_for(const std::string& line) {
    return turn_until([&] { return journal_has(line); });
  }
  // An editor in window 42, with its runtime made (made, sized, scaled twice).
  void open() {
    // A failed ASSERT here returns from this helper and not from the test that called it, so the
    // test would run on with an editor that is not open.
    ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
    ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
    // The runtime's four lines are create, set_scale, set_size and set_scale. Over test backdrops
    // the backdrop's own line comes before them, making five.
    ASSERT_TRUE(turn_until([&] { return journal->peek().size() >= 4; }));
    // Journal and log are both emptied, so a test that starts with open compares just what its own
    // calls cause.
    journal->take();
    log.take();
  }

  static constexpr std::array<uint8_t, 4> kPageBackground = {0x15, 0x17, 0x1b, 0xff};

  // Members are initialised in the order of declaration. The capture stands first so that it is
  // already there when the default controller is made, and the controller stands after the
  // journal, the resize handle and the clock that make_controller uses.
  zorv_log::LogCapture log;
  std::shared_ptr<RuntimeJournal> journal = std::make_shared<RuntimeJournal>();
  // The backdrops write into the same journal as the runtimes, which lets a test check the order
  // between the two.
  testing::FakeBackdrops backdrops{journal};
  std::shared_ptr<FakeHostGui> host_gui = std::make_shared<FakeHostGui>();
  // The editor starts at 1151x658. The four limits are the smallest width and height, then the
  // largest width and height, all for scale 1; the host's pixels are these values times the scale.
  std::shared_ptr<QeltGuiResizeHandle> resize =
      QeltGuiResizeHandle::create(1151, 658, {750, 500, 2760, 1260}, host_gui).value();
  // Read once from the real clock and then standing still until a test adds to it. Time-dependent
  // results, such as the remaining recreate delay, are therefore exact numbers.
  run_loop::Clock::time_point now = run_loop::Clock::now();
  std::shared_ptr<QeltGuiController> controller = make_controller();
  // Another editor of the process, which keeps the GUI thread and its run loop.
  std::optional<GuiThreadLease> other_editor;
};

TEST_F(ControllerTest, QueriesAnswerForTheEmbeddedX11EditorInHostPixels) {
  const std::tuple<GuiApi, bool, bool> apis[] = {{GuiApi::X11, false, true},
                                                 {GuiApi::X11, true, false},
                                                 {GuiApi::Cocoa, false, false},
                                                 {GuiApi::Win32, false, false}};
  // Floating is refused even for X11, and the other two window systems are refused even when
  // embedded.
  for (const auto& [api, floating, supported] : apis)
    EXPECT_EQ(controller->is_api_supported(api, floating), supported);
  EXPECT_EQ(controller->preferred_api(), std::make_pair(GuiApi::X11, false));
  EXPECT_TRUE(controller->can_resize());
  const auto hints = *controller->resize_hints();
  EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  EXPECT_EQ(std::make_pair(hints.aspect_ratio_width, hints.aspect_ratio_height),
            std::make_pair(0u, 0u));

  EXPECT_EQ(*controller->get_size(), (GuiSize{1151, 658}));
  EXPECT_TRUE(log.contains("qelt controller: get_size called: width=1151, height=658"));
  // Width and height are clamped separately: 700x400 is below both minimums and becomes 750x500,
  // while 3000x3000 is above both maximums and becomes 2760x1260.
  EXPECT_EQ(*controller->adjust_size({700, 400}), (GuiSize{750, 500}));
  EXPECT_EQ(*controller->adjust_size({3000, 3000}), (GuiSize{2760, 1260}));
  // On a 200 % screen the same editor is twice as many pixels.
  ASSERT_TRUE(controller->set_scale(2).ok());
  EXPECT_EQ(*controller->get_size(), (GuiSize{2302, 1316}));
  // The limits grow with the scale as the size does. At scale 2 the minimum is 750*2 by 500*2, so
  // 1000x800 goes up to 1500x1000, and the maximum is 2760*2 by 1260*2, or 5520x2520.
  EXPECT_EQ(*controller->adjust_size({1000, 800}), (GuiSize{1500, 1000}));
  EXPECT_EQ(*controller->adjust_size({6000, 6000}), (GuiSize{5520, 2520}));
}

// set_parent only posts the creation, and the loop is not turned before wait_for. The scale, size
// and hide that follow therefore change the controller's state alone, and the task reads that
// state when it finally runs.
TEST_F(ControllerTest, SetParentReturnsFirstAndTheTaskAppliesTheLatestSizeScaleAndVisibility) {
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  EXPECT_TRUE(journal->peek().empty());
  ASSERT_TRUE(controller->set_scale(2).ok());
  ASSERT_TRUE(controller->set_size({2000, 1400}).ok());
  ASSERT_TRUE(controller->hide().ok());
  ASSERT_TRUE(wait_for("1: hide"));
  // The runtime gets sizes without the scale: 2000x1400 host pixels at scale 2 are 1000x700. It is
  // created at the latest size, so 1151x658 does not appear, and the hide comes last because there
  // was nothing to hide earlier.
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"create 1000x700 parent=42", "1: set_scale 2",
                                      "1: set_size 1000x700", "1: set_scale 2", "1: hide"}));
  EXPECT_EQ(*controller->get_size(), (GuiSize{2000, 1400}));
  const std::string config = "GuiConfig { api: X11, is_floating: false }";
  // The exact list also pins the order: set_parent completes before the posted creation starts.
  // create runs the session teardown even when there is no session yet, and the set_size call
  // leaves no line of its own.
  EXPECT_EQ(testing::take_lines(log, kTarget),
            (std::vector<std::string>{
                "qelt controller: create called: configuration=" + config,
                "qelt controller: destroy_gui_session requested",
                "qelt controller: destroy_gui_session completed",
                "qelt controller: create completed: generation=1",
                "qelt controller: set_parent called",
                "qelt controller: set_parent needs_parent_lease=true, generation=1",
                "qelt controller: set_parent parent lease acquired",
                "qelt controller: posting runtime creation: generation=1",
                "qelt controller: set_parent completed",
                "qelt controller: set_scale called: scale=2",
                "qelt controller: set_scale completed",
                "qelt controller: hide called",
                "qelt controller: hide completed",
                "qelt controller: posted runtime creation started: generation=1",
                "qelt controller: create_runtime start: generation=1, width=1000, height=700, "
                "scale=2, configuration=" + config,
                "qelt controller: parent handle converted",
                "qelt controller: runtime handle created",
                "qelt controller: create_runtime completed",
                "qelt controller: posted runtime creation hiding initially hidden runtime",
                "qelt controller: posted runtime creation completed: generation=1",
                "qelt controller: get_size called: width=2000, height=1400",
            }));
}

TEST_F(ControllerTest, CreateRefusesOtherApisAndFloatingAndKeepsTheSession) {
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  for (const auto& [api, floating] : {std::pair{GuiApi::Cocoa, false},
                                      std::pair{GuiApi::Win32, false},
                                      std::pair{GuiApi::X11, true}}) {
    // Each refusal has to come before the teardown that a successful create performs. Otherwise
    // the session made above would be gone and the set_parent below could not lead to a runtime.
    EXPECT_EQ(controller->create(api, floating),
              error_status(PluginError::message("unsupported GUI configuration")));
  }
  EXPECT_EQ(log.count("qelt controller: create rejected unsupported configuration"), 3u);
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  EXPECT_TRUE(wait_for("create 1151x658 parent=42"));
}

// A show without a runtime asks for a creation, but one is already queued by set_parent, so the
// request is parked. When the queued creation finishes, the parked one has nothing left to make
// and is dropped.
TEST_F(ControllerTest, AShowBeforeTheTaskIsParkedAndThenDroppedAsRedundant) {
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  ASSERT_TRUE(controller->show().ok());
  EXPECT_TRUE(log.contains(
      "qelt controller: runtime creation pending while another creation is in progress: "
      "generation=1"));
  ASSERT_TRUE(turn_until([&] {
    return log.contains("qelt controller: dropping redundant pending runtime creation: generation=1");
  }));
  ASSERT_TRUE(controller->show().ok());
  // One create line and one show line come from two show calls: the parked request neither makes a
  // second runtime nor repeats the first one's setup.
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"create 1151x658 parent=42",
                                                       "1: set_scale 1", "1: set_size 1151x658",
                                                       "1: set_scale 1", "1: show"}));
}

TEST_F(ControllerTest, ADestroyDuringCreationIsDeferredAndTheTaskMakesNothing) {
  // The second lease keeps the run loop alive after the session closes. Without it destroy would
  // end the loop and the queued task would not run at all, which is the case the next test covers.
  other_editor.emplace(GuiThreadLease::acquire().value());
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  controller->destroy();
  EXPECT_TRUE(log.contains("qelt controller: destroy_gui_session deferred during runtime creation"));
  ASSERT_TRUE(turn_until([&] {
    return log.contains(
        "qelt controller: posted runtime creation failed: generation=1, error=InvalidState");
  }));
  // The task ended with InvalidState before reaching the factory, so not even a create line was
  // written.
  EXPECT_TRUE(journal->peek().empty());

  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  // The generation has gone from 1 to 3 across the destroy and the new create, so the number in
  // the old task no longer matches the current session.
  EXPECT_TRUE(log.contains("qelt controller: create completed: generation=3"));
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  EXPECT_TRUE(wait_for("create 1151x658 parent=42"));
}

TEST_F(ControllerTest, ACreationLostWithTheRunLoopDoesNotHoldBackTheNextOne) {
  // The session's lease is the last one: closing it ends the run loop with the creation task
  // still queued, which must not leave the creation marked as under way.
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  controller->destroy();
  // The loop ends inside destroy itself, without another turn, so the queued task has no chance to
  // report that it is finished.
  EXPECT_FALSE(run_loop::RunLoop::is_initialized());
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  // The line says posting and not pending. If the lost creation still counted as under way, this
  // request would be parked behind a task that can no longer run, and the editor would stay empty.
  EXPECT_TRUE(log.contains("qelt controller: posting runtime creation: generation=3"));
  EXPECT_TRUE(wait_for("create 1151x658 parent=42"));
}

TEST_F(ControllerTest, ACloseWhileTheFactoryRunsDiscardsTheNewRuntime) {
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  // The hook runs inside the factory's create call, so the controller is entered again while it is
  // waiting for its own factory. The runtime that comes back then belongs to a session that has
  // been closed and replaced.
  journal->during_next.emplace("create", [&] {
    controller->destroy();
    ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  });
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  // The factory did make a runtime, so it has to be released again and may not be attached to the
  // new session.
  ASSERT_TRUE(wait_for("1: dropped"));
  EXPECT_TRUE(log.contains(
      "qelt controller: destroying newly created runtime after stale/deferred destroy"));
  // The creation is parked for the session that is current then, which has no window yet.
  EXPECT_TRUE(log.contains("qelt controller: scheduling pending runtime creation: generation=4"));
  EXPECT_TRUE(log.contains("qelt controller: pending runtime creation was dropped: InvalidState"));

  // One second takes the clock past the 500 ms recreate delay, so the new creation need not wait
  // for it.
  now += 1s;
  ASSERT_TRUE(controller->set_parent(X11Window{43}).ok());
  EXPECT_TRUE(wait_for("create 1151x658 parent=43"));
}

TEST_F(ControllerTest, AFactoryFailureEndsTheCreationAndKeepsOnlyTheSessionsLease) {
  // The next create in the factory fails with this message, and later ones succeed, which the
  // second show relies on.
  journal->fail_next.emplace("create", PluginError::message("no editor"));
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  ASSERT_TRUE(controller->show().ok());  // parked, then cleared by the failure
  ASSERT_TRUE(turn_until([&] {
    return log.contains(
        "qelt controller: posted runtime creation failed: generation=1, "
        "error=Message(\"no editor\")");
  }));
  // A finished editor holds two leases, one for the session and one for the runtime. After the
  // failure one is left, so the session can still try again with the window it has.
  EXPECT_EQ(GuiThreadLease::ref_count(), 1u);
  // The parked show is not started after the failure. Retrying on its own could repeat the same
  // failure without the host asking.
  EXPECT_FALSE(log.contains("qelt controller: scheduling pending runtime creation: generation=1"));
  // The next show asks again.
  ASSERT_TRUE(controller->show().ok());
  EXPECT_TRUE(log.contains("qelt controller: posting runtime creation: generation=1"));
  // The runtime is number 1, as the failed attempt did not make one.
  EXPECT_TRUE(wait_for("1: set_scale 1"));
}

// The host is Cubase in both runs and only the plugin format changes, so the test shows that the
// extra bounds update depends on the format too and not on the host alone.
class HostSizeTest : public ControllerTest,
                     public ::testing::WithParamInterface<zorv_clap_adapter::PluginFormat> {};

TEST_P(HostSizeTest, SizesAreClampedAndOnlyChangesReachTheRuntimeExceptForCubaseVst3) {
  const bool cubase_vst3 = GetParam() == zorv_clap_adapter::PluginFormat::Vst3;
  controller = make_controller(host_context(HostKind::SteinbergCubase, GetParam()));
  open();
  ASSERT_TRUE(controller->set_size({3000, 3000}).ok());
  EXPECT_EQ(*controller->get_size(), (GuiSize{2760, 1260}));
  // 2900x1300 is above both maximums and clamps to 2760x1260 again, the size already set. This is
  // the unchanged case, which a CLAP editor does not pass on to the runtime.
  ASSERT_TRUE(controller->set_size({2900, 1300}).ok());
  // VST3 gives three lines: the first set_size sends the bounds directly and again on a later
  // turn, and the second sends just the later one. CLAP gives one line.
  ASSERT_TRUE(turn_until([&] { return journal->peek().size() >= (cubase_vst3 ? 3u : 1u); }));
  // One more turn gives a surplus set_size the chance to arrive. Without it the CLAP case could
  // pass before an unwanted update was delivered.
  testing::turn_once();
  const std::string resync =
      "qelt controller: scheduling Cubase VST3 async bounds resync: width=2760, height=1260";
  if (cubase_vst3) {
    // The bounds go to the web view once more, on a later turn, also when unchanged.
    EXPECT_EQ(journal->take(), (std::vector<std::string>{"1: set_size 2760x1260",
                                                         "1: set_size 2760x1260",
                                                         "1: set_size 2760x1260"}));
    EXPECT_EQ(log.count(resync), 2u);
  } else {
    EXPECT_EQ(journal->take(), (std::vector<std::string>{"1: set_size 2760x1260"}));
    EXPECT_FALSE(log.contains(resync));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostSizeTest,
                         ::testing::Values(zorv_clap_adapter::PluginFormat::Clap,
                                           zorv_clap_adapter::PluginFormat::Vst3));

TEST_F(ControllerTest, TheScaleMustBeAPositiveNormalNumberAndScalesTheHostsPixels) {
  open();
  // denorm_min is above zero and finite, but it is not a normal number. It stands for the case
  // that a plain check for positive and finite would let through.
  for (double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::denorm_min()}) {
    EXPECT_EQ(controller->set_scale(scale),
              error_status(PluginError::message("invalid GUI scale")));
  }
  EXPECT_EQ(*controller->get_size(), (GuiSize{1151, 658}));
  ASSERT_TRUE(controller->set_scale(2).ok());
  EXPECT_EQ(*controller->get_size(), (GuiSize{2302, 1316}));
  ASSERT_TRUE(controller->set_size({2000, 1400}).ok());
  // At scale 2 the handle now holds 1000x700. Changing the scale to 1.5 keeps that size, so the
  // host sees 1500x1050 and not the 2000x1400 it had set.
  EXPECT_EQ(*controller->get_size(), (GuiSize{2000, 1400}));
  ASSERT_TRUE(controller->set_scale(1.5).ok());
  EXPECT_EQ(*controller->get_size(), (GuiSize{1500, 1050}));
  // A scale change sends the size first and then the scale, even when the size is unchanged, while
  // set_size sends the size alone. None of the five refused scales left a line.
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"1: set_size 1151x658", "1: set_scale 2",
                                      "1: set_size 1000x700", "1: set_size 1000x700",
                                      "1: set_scale 1.5"}));
}

TEST_F(ControllerTest, AScaleKeepsTheSizeThePageResizedTo) {
  open();
  // The corner grip: the page's resize sized the web view and recorded the size in the
  // handle; the host then sets the size it was asked for, which changes nothing more.
  resize->record_size({1000, 700});
  ASSERT_TRUE(controller->set_size({1000, 700}).ok());
  EXPECT_TRUE(journal->take().empty());
  // The first round sets the scale the editor already has, and both lines are still sent. They
  // have to carry 1000x700 from the handle; the 1151x658 the runtime was created with would undo
  // the page's resize.
  for (double scale : {1.0, 2.0}) {
    ASSERT_TRUE(controller->set_scale(scale).ok());
    EXPECT_EQ(journal->take(), (std::vector<std::string>{"1: set_size 1000x700",
                                                          fmt::format("1: set_scale {}", scale)}));
    EXPECT_EQ(*controller->get_size(), (GuiSize{static_cast<uint32_t>(1000 * scale),
                                                static_cast<uint32_t>(700 * scale)}));
  }
}

TEST_F(ControllerTest, AReparentRecreatesTheRuntimeOnTheGuiThreadOnly) {
  open();
  // The thread is joined at once, so the refused call is over before the test goes on. The refusal
  // must leave the editor as it was, since the reparent below still finds the old runtime to
  // replace.
  std::thread([&] {
    EXPECT_EQ(controller->set_parent(X11Window{43}),
              error_status(PluginError::unsupported_host_gui_threading_model()));
  }).join();
  EXPECT_TRUE(log.contains("qelt controller: set_parent rejected non-GUI thread reparent"));

  ASSERT_TRUE(controller->set_parent(X11Window{43}).ok());
  // The session took its lease with the first set_parent and keeps it across a change of window,
  // so a second one is not needed.
  EXPECT_TRUE(log.contains("qelt controller: set_parent needs_parent_lease=false, generation=1"));
  EXPECT_TRUE(log.contains("qelt controller: set_parent destroying old runtime before reparent"));
  // 490 ms of the 500 ms recreate delay have passed when the creation runs, which leaves the 10 ms
  // in the log line below.
  now += 490ms;
  ASSERT_TRUE(wait_for("2: set_scale 1"));
  EXPECT_TRUE(log.contains("qelt controller: waiting before WebView recreate: 10ms"));
  // The old runtime is dropped before the new one is created, so two of them do not exist side by
  // side.
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"1: dropped", "create 1151x658 parent=43",
                                                       "2: set_scale 1", "2: set_size 1151x658",
                                                       "2: set_scale 1"}));
}

TEST_F(ControllerTest, AReopenWithinTheDelayWaitsOnATimerWithoutBlockingTheGuiThread) {
  // The two rounds lie on either side of the 500 ms delay: 400 ms after the close leaves 100 ms to
  // wait, and 600 ms leaves nothing.
  for (auto [since_close, wait_line] : {std::pair{400ms, std::optional<std::string>("100ms")},
                                        std::pair{600ms, std::optional<std::string>()}}) {
    SCOPED_TRACE(since_close.count());
    controller = make_controller();
    open();
    controller->destroy();
    // The clock is moved only after the old runtime is really gone, and its dropped line is then
    // cleared, so the count of four lines below belongs to the new runtime alone.
    ASSERT_TRUE(turn_until([] { return GuiThreadLease::ref_count() == 0; }));
    now += since_close;
    journal->take();
    log.take();

    ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
    ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
    // Work posted after the creation runs while the creation waits (and after it otherwise).
    std::optional<size_t> seen_by_other_work;
    // The sender is asked for after set_parent, whose lease brings the run loop back. The work
    // notes how many journal lines exist when it runs: 0 if the creation ahead of it has stepped
    // aside to wait, 4 if that creation has already finished.
    run_loop::RunLoop::sender()->post([&] { seen_by_other_work = journal->peek().size(); });
    ASSERT_TRUE(turn_until([&] { return journal->peek().size() >= 4; }));
    EXPECT_EQ(seen_by_other_work, wait_line ? 0u : 4u);
    const auto lines = testing::take_lines(log, kTarget);
    auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    if (wait_line) {
      EXPECT_EQ(count("qelt controller: waiting before WebView recreate: " + *wait_line), 1);
      // The test's clock stands still during the wait, so it is the timer that ends it, and it
      // does so once.
      EXPECT_EQ(count("qelt controller: WebView recreate wait completed"), 1);
    } else {
      EXPECT_EQ(count("qelt controller: WebView recreate wait completed"), 0);
    }
  }
}

TEST_F(ControllerTest, OffTheGuiThreadCallsOnlyQueueTheRuntimesPart) {
  open();
  // The three calls must reach the runtime in the order they were made. If the size or the hide
  // overtook the show, the editor could end up in the wrong state although each call had reported
  // success.
  std::thread([&] {
    EXPECT_TRUE(controller->hide().ok());
    EXPECT_TRUE(controller->set_size({900, 700}).ok());
    EXPECT_TRUE(controller->show().ok());
  }).join();
  // Success meant queued: the runtime has seen nothing yet.
  EXPECT_TRUE(journal->peek().empty());
  ASSERT_TRUE(wait_for("1: show"));
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"1: hide", "1: set_size 900x700", "1: show"}));
}

TEST_F(ControllerTest, ASecondThreadCannotTakeTheGuiThread) {
  open();
  auto second = make_controller();
  std::thread([&] {
    // A session can be created on any thread, because create takes no lease. The thread matters
    // from set_parent on, which needs the GUI thread that the first editor already holds.
    ASSERT_TRUE(second->create(GuiApi::X11, false).ok());
    EXPECT_EQ(second->set_parent(X11Window{50}),
              error_status(PluginError::unsupported_host_gui_threading_model()));
    second->destroy();
  }).join();
  EXPECT_EQ(GuiThreadLease::ref_count(), 2u);  // the first editor's session and runtime
}

// The host's window gets the backdrop in the page's colour inside the host's call, before any
// runtime exists (creating it waits for the run loop, and the editor host for much longer),
// in the editor's size in the host's pixels and hidden when the host hid the editor first; the
// runtime is then made inside it, its keys going to the host's window.
TEST_F(ControllerTest, SetParentPutsTheBackdropIntoTheHostsWindowAtOnceAndTheRuntimeInIt) {
  // The backdrop controller has to be in place before create, since it replaces the one the
  // fixture made.
  use_backdrops();
  ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
  ASSERT_TRUE(controller->set_scale(2).ok());
  ASSERT_TRUE(controller->hide().ok());
  ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
  // Nothing has turned the loop yet, so this line was written inside set_parent. The size is
  // 1151x658 times 2, the colour is kPageBackground in hex, and the backdrop's own window is 1001.
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"backdrop 1001 in 42: 2302x1316 #15171bff hidden"}));
  ASSERT_TRUE(controller->show().ok());
  ASSERT_TRUE(wait_for("1: set_size 1151x658"));
  testing::turn_once();
  // The show reaches the backdrop at once and the runtime is made later, already visible, so it
  // gets no hide line although the editor was hidden when set_parent was called.
  EXPECT_EQ(journal->take(), (std::vector<std::string>{
                                 "backdrop 1001: shown", "create 1151x658 parent=1001 host=42",
                                 "1: set_scale 2", "1: set_size 1151x658", "1: set_scale 2"}));
}

// Whoever sets the size (the host, or the page through the resize handle, as its corner grip
// does) and whatever the scale, the backdrop has the editor's size in the host's pixels; it
// shows and hides with the editor; and it is gone when destroy returns, before the runtime's
// own end comes on a later turn.
TEST_F(ControllerTest, TheBackdropFollowsSizesScalesAndVisibilityAndGoesWithTheSession) {
  use_backdrops();
  open();
  ASSERT_TRUE(controller->set_size({1000, 700}).ok());
  ASSERT_TRUE(controller->set_scale(2).ok());
  // The page has already resized its own web view when it records a size, so the runtime hears
  // nothing. The backdrop still has to follow: 1200x800 at scale 2 is 2400x1600.
  resize->record_size({1200, 800});
  ASSERT_TRUE(controller->hide().ok());
  ASSERT_TRUE(controller->show().ok());
  // set_size reaches the runtime before the backdrop, while set_scale resizes the backdrop first.
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"1: set_size 1000x700", "backdrop 1001: 1000x700",
                                      "backdrop 1001: 2000x1400", "1: set_size 1000x700",
                                      "1: set_scale 2", "backdrop 1001: 2400x1600", "1: hide",
                                      "backdrop 1001: hidden", "1: show",
                                      "backdrop 1001: shown"}));
  controller->destroy();
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"backdrop 1001: destroyed"}));
  ASSERT_TRUE(wait_for("1: dropped"));
}

TEST_F(ControllerTest, AReparentMovesTheEditorIntoABackdropInTheNewWindow) {
  use_backdrops();
  open();
  ASSERT_TRUE(controller->set_parent(X11Window{43}).ok());
  // The new backdrop is made before the old one is destroyed, both inside set_parent. The old
  // runtime's end and the new creation wait for the loop.
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"backdrop 1002 in 43: 1151x658 #15171bff shown",
                                      "backdrop 1001: destroyed"}));
  now += 1s;
  ASSERT_TRUE(wait_for("2: set_size 1151x658"));
  testing::turn_once();
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"1: dropped", "create 1151x658 parent=1002 host=43",
                                      "2: set_scale 1", "2: set_size 1151x658",
                                      "2: set_scale 1"}));
}

// A factory that names no colour for its page, or a display where no backdrop can be made:
// the editor goes straight into the host's window, as it always did.
TEST_F(ControllerTest, WithoutABackdropTheRuntimeGoesStraightIntoTheHostsWindow) {
  // The first round has no page colour. The second has one, but the test backdrops refuse to make
  // a window. Both must end in the same way.
  for (const bool page_has_colour : {false, true}) {
    SCOPED_TRACE(page_has_colour);
    use_backdrops(page_has_colour ? std::optional(kPageBackground) : std::nullopt);
    backdrops.refuse = page_has_colour;
    ASSERT_TRUE(controller->create(GuiApi::X11, false).ok());
    ASSERT_TRUE(controller->set_parent(X11Window{42}).ok());
    ASSERT_TRUE(wait_for("1: set_scale 1"));
    // The create line is the first in the journal, so no backdrop came before it, and it has no
    // host part because the parent is the host's own window.
    EXPECT_EQ(journal->take().front(), "create 1151x658 parent=42");
    controller.reset();
    now += 1s;
    // The old runtime's dropped line has to arrive before the journal is emptied. If it came later
    // it would be the first line of the next round, where create is expected.
    ASSERT_TRUE(turn_until([] { return GuiThreadLease::ref_count() == 0; }));
    journal->take();
    // Numbering starts again, as the next round waits for a line of runtime 1.
    journal->runtimes_made = 0;
  }
}

}  // namespace
}  // namespace zorv_qelt_gui
