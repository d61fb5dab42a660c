// The instance guards under real threads: the audio thread never waits, main-thread
// hand-overs and destroy wait by yielding, GUI callbacks stay on their thread and never
// nest, and re-entry into the lifecycle is refused instead of dead-locking. Threads meet
// through latches and by watching the guards' own state, never through sleeps.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <sched.h>
#include <thread>

#include "base/thread_id.h"

#include "instance_fixture.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"

namespace zorv_clap_adapter {
namespace {

using testing_support::InstanceFixture;
using testing_support::messages;
using testing_support::RtLogReader;

template <class Condition>
void yield_until(Condition condition) {
  while (!condition()) sched_yield();
}

// A process call parked inside the processor on its own thread until released.
struct ParkedProcess {
  explicit ParkedProcess(InstanceFixture& f) : fixture(f) {
    f.probe->on_process = [this](ProcessContext&) {
      inside.count_down();
      release.wait();
    };
    audio = std::async(std::launch::async, [this] {
      clap_test_host::AudioPorts in({2}, 64, true, false), out({2}, 64, true, false);
      return fixture.driver().process(64, &in, &out);
    });
    inside.wait();
  }
  clap_process_status finish() {
    release.count_down();
    return audio.get();
  }
  InstanceFixture& fixture;
  std::latch inside{1};
  std::latch release{1};
  std::future<clap_process_status> audio;
};

TEST(Guards, CallbacksMeetingABusyProcessorNeverWait) {
  InstanceFixture f;
  ASSERT_TRUE(f.init_and_activate());
  RtLogReader rt;
  ParkedProcess parked(f);

  zorv_log::LogCapture log;
  clap_test_host::AudioPorts in({2}, 64, true, false), out({2}, 64, true, false);
  EXPECT_EQ(f.driver().process(64, &in, &out), CLAP_PROCESS_SLEEP);
  EXPECT_FALSE(f.driver().activate(48000, 1, 512));
  EXPECT_TRUE(f.driver().start_processing());
  f.driver().reset();
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"plugin.process busy fd=0",
                                                 "plugin.process: processor is busy",
                                                 "plugin.reset: processor is busy"}));
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "plugin.activate: processor already exists or audio callback is busy"}));

  EXPECT_EQ(parked.finish(), CLAP_PROCESS_CONTINUE);
  // The failed attempts left one mark; the process call's release turns it into one line.
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"processor.busy clear pd=1 fd=0"}));
}

TEST(Guards, DeactivateWaitsForTheProcessCallToReleaseTheProcessor) {
  InstanceFixture f;
  ASSERT_TRUE(f.init_and_activate());
  auto* state = abi::instance_state(f.plugin);
  ParkedProcess parked(f);
  f.probe->take();

  auto main = std::async(std::launch::async, [&] { f.driver().deactivate(); });
  // The hand-over's failed attempts show on the busy flag; the product is not called yet.
  yield_until([&] { return state->processors.contended(); });
  EXPECT_EQ(f.probe->count("deactivate"), 0u);
  EXPECT_EQ(parked.finish(), CLAP_PROCESS_CONTINUE);
  main.get();
  EXPECT_EQ(f.probe->take(), (std::vector<std::string>{"deactivate"}));
}

TEST(Guards, DestroyWaitsForALifecycleOperationOnAnotherThread) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  auto* state = abi::instance_state(f.plugin);
  std::latch inside{1};
  std::atomic<bool> saw_destroy_early{false};
  f.probe->on_lifecycle = [&](const std::string& what) {
    if (what != "activate") return;
    inside.count_down();
    yield_until([&] { return state->lifecycle.waiters() > 0; });
    saw_destroy_early = f.probe->count("destroy") != 0;
  };
  auto activation = std::async(std::launch::async, [&] { return f.driver().activate(48000, 1, 512); });
  inside.wait();
  f.destroy();  // yields until the activation is done, then deactivates and destroys
  EXPECT_TRUE(activation.get());
  EXPECT_FALSE(saw_destroy_early);
  EXPECT_EQ(f.probe->take(), (std::vector<std::string>{"initialize_processor", "activate 512 tail",
                                                       "deactivate", "destroy", "instance.dropped"}));
  EXPECT_EQ(live_instance_count(*f.state), 0u);
}

TEST(Guards, GuiMainThreadCallbacksStayOnTheFirstAcceptedThread) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  const clap_plugin_gui_t* gui = f.driver().gui();
  ASSERT_NE(gui, nullptr);
  ASSERT_TRUE(gui->create(f.plugin, CLAP_WINDOW_API_COCOA, false));
  const std::string main_thread = base::current_thread_id_text();

  zorv_log::LogCapture log;
  std::string other_thread;
  bool refused = true;
  std::thread([&] {
    other_thread = base::current_thread_id_text();
    refused = !gui->set_size(f.plugin, 640, 480);
  }).join();
  EXPECT_TRUE(refused);
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "rejecting CLAP GUI main-thread callback from a different thread: "
                               "callback=set_size expected=" +
                               main_thread + " current=" + other_thread}));

  // Destroy forgets the thread; the next accepted callback fixes its own.
  gui->destroy(f.plugin);
  bool created_elsewhere = false;
  std::thread([&] { created_elsewhere = gui->create(f.plugin, CLAP_WINDOW_API_COCOA, false); }).join();
  EXPECT_TRUE(created_elsewhere);
  EXPECT_FALSE(gui->show(f.plugin));
}

TEST(Guards, ReentryIsRefusedInsteadOfDeadlocking) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  const clap_plugin_gui_t* gui = f.driver().gui();
  ASSERT_TRUE(gui->create(f.plugin, CLAP_WINDOW_API_COCOA, false));

  zorv_log::LogCapture log;
  bool nested_hide = true;
  f.probe->on_gui_call = [&](const std::string& call) {
    if (call == "gui.show") nested_hide = gui->hide(f.plugin);
  };
  EXPECT_TRUE(gui->show(f.plugin));
  EXPECT_FALSE(nested_hide);
  f.probe->on_gui_call = nullptr;

  // From inside a lifecycle callback the same thread may not load state or init again.
  bool nested_load = true, nested_init = true;
  f.probe->on_lifecycle = [&](const std::string& what) {
    if (what != "activate") return;
    clap_test_host::MemoryIStream stream({1, 2, 3});
    nested_load = f.driver().load(stream);
    nested_init = f.driver().init();
  };
  EXPECT_TRUE(f.driver().activate(48000, 1, 512));
  EXPECT_FALSE(nested_load);
  EXPECT_FALSE(nested_init);
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "rejecting reentrant or concurrent CLAP GUI callback: hide",
                               "state.load: rejected lifecycle re-entry",
                               "plugin.init: lifecycle is busy"}));

  // From inside a process call the same thread may not load state.
  RtLogReader rt;
  bool load_in_process = true;
  f.probe->on_process = [&](ProcessContext&) {
    clap_test_host::MemoryIStream stream({1});
    load_in_process = f.driver().load(stream);
  };
  clap_test_host::AudioPorts in({2}, 16, true, false), out({2}, 16, true, false);
  EXPECT_EQ(f.driver().process(16, &in, &out), CLAP_PROCESS_CONTINUE);
  EXPECT_FALSE(load_in_process);
  EXPECT_TRUE(rt.saw("state.load: rejected from realtime callback"));
  EXPECT_TRUE(f.probe->restored.empty());
}

TEST(Guards, StateLoadFromAnotherThreadWaitsForTheLifecycle) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  auto* state = abi::instance_state(f.plugin);
  std::latch inside{1};
  bool restored_during_activate = true;
  f.probe->on_lifecycle = [&](const std::string& what) {
    if (what != "activate") return;
    inside.count_down();
    yield_until([&] { return state->lifecycle.waiters() > 0; });
    restored_during_activate = f.probe->count("state.restore") != 0;
  };
  auto activation = std::async(std::launch::async, [&] { return f.driver().activate(48000, 1, 512); });
  inside.wait();
  clap_test_host::MemoryIStream stream({9, 9});
  EXPECT_TRUE(f.driver().load(stream));
  EXPECT_TRUE(activation.get());
  EXPECT_FALSE(restored_during_activate);
  EXPECT_EQ(f.probe->restored, (std::vector<uint8_t>{9, 9}));
}

// The host calls a load leads to: rescans, restart and latency requests, and what the host
// did on the spot.
std::vector<std::string> restart_calls(clap_test_host::TestHost& host) {
  std::vector<std::string> calls = host.take_calls();
  std::erase_if(calls, [](const std::string& call) {
    return !call.starts_with("params.rescan") && !call.starts_with("restart") &&
           !call.starts_with("request_restart") && !call.starts_with("latency_change");
  });
  return calls;
}

// A restore that finds the latency changed (or wants a restart) makes the host hear of it
// only once the lifecycle guard is free and the values rescan is out: a host that answers
// on the spot, on the same thread, by restarting the plug-in (with another load and a save
// in the restart) or by destroying it has each of those calls carried out. The load answers
// true with its state applied; a destroy frees the instance only when the load returns.
TEST(Guards, AHostAnsweringALoadsLatencyChangeOnTheSpotHasItsCallsCarriedOut) {
  enum class Ask { Nothing, Latency, Restart };
  enum class Answer { Restart, Destroy };
  const struct {
    const char* name;
    Ask ask;
    bool host_takes_latency;
    Answer answer;
    std::vector<std::string> host_calls;  // "restart." calls and what leads to them
  } cases[] = {
      {"latency, host restarts", Ask::Latency, false, Answer::Restart,
       {"params.rescan 1", "request_restart", "restart.activate true", "params.rescan 1",
        "restart.state.load true", "restart.state.save true"}},
      {"restart, host restarts", Ask::Restart, false, Answer::Restart,
       {"params.rescan 1", "request_restart", "restart.activate true", "params.rescan 1",
        "restart.state.load true", "restart.state.save true"}},
      {"latency, host destroys", Ask::Latency, false, Answer::Destroy,
       {"params.rescan 1", "request_restart", "restart.destroy"}},
      {"latency taken by the host's own extension", Ask::Latency, true, Answer::Restart,
       {"params.rescan 1", "latency_change.request 64"}},
      {"nothing changed", Ask::Nothing, false, Answer::Restart, {"params.rescan 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceFixture f;
    if (c.host_takes_latency) {
      f.host.offer(ZORV_EXT_HOST_LATENCY_CHANGE, true);
      f.host.latency_change_accepts = true;
    }
    ASSERT_TRUE(f.init_and_activate());
    int restores = 0;
    f.probe->on_restore = [&] {
      if (++restores != 1) return;  // the restart's own load finds nothing new
      if (c.ask == Ask::Latency) f.probe->host->lifecycle->request_latency_change(64);
      if (c.ask == Ask::Restart) f.probe->host->lifecycle->request_restart();
    };
    clap_test_host::TestHost::LatencyRestart answer{f.plugin, 48000.0, 1, 256, {7}};
    answer.save = true;
    answer.destroy = c.answer == Answer::Destroy;
    f.host.restart_on_request(answer);
    f.host.take_calls();
    f.probe->take();
    zorv_log::LogCapture log;

    clap_test_host::MemoryIStream project({1, 2});
    EXPECT_TRUE(f.driver().load(project));
    EXPECT_EQ(restart_calls(f.host), c.host_calls);
    for (const std::string& line : messages(log)) {
      EXPECT_EQ(line.find("rejected"), std::string::npos) << line;
    }
    if (c.answer == Answer::Destroy && c.ask != Ask::Nothing) {
      EXPECT_EQ(f.probe->take(), (std::vector<std::string>{"state.restore", "deactivate", "destroy",
                                                      "instance.dropped"}));
      EXPECT_EQ(live_instance_count(*f.state), 0u);
      f.plugin = nullptr;
      continue;
    }
    if (c.host_calls.size() > 2) {
      EXPECT_EQ(f.probe->take(),
                (std::vector<std::string>{"state.restore", "deactivate", "activate 256 tail",
                                          "state.restore", "state.save", "written.ok"}));
      EXPECT_EQ(f.probe->restored, (std::vector<uint8_t>{7}));
    } else {
      EXPECT_EQ(f.probe->restored, (std::vector<uint8_t>{1, 2}));
    }
    EXPECT_TRUE(f.driver().start_processing());  // active
  }
}

// Requests another thread makes while a load restores reach the host at once, as before.
TEST(Guards, OnlyTheLoadingThreadsRequestsWaitForTheLoadToLetGo) {
  InstanceFixture f;
  ASSERT_TRUE(f.init_and_activate());
  f.probe->on_restore = [&] {
    std::thread([&] { f.probe->host->lifecycle->request_restart(); }).join();
    f.probe->host->lifecycle->request_restart();
  };
  f.host.take_calls();
  clap_test_host::MemoryIStream project({1});
  EXPECT_TRUE(f.driver().load(project));
  EXPECT_EQ(restart_calls(f.host), (std::vector<std::string>{"request_restart", "params.rescan 1",
                                                            "request_restart"}));
}

// Destroy meeting a running GUI callback leaves the instance to that callback, which frees
// it when it ends; nothing runs on freed memory (the sanitizer build checks this).
TEST(Guards, DestroyDuringAGuiCallbackLeavesTheFreeingToTheCallback) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  const clap_plugin_gui_t* gui = f.driver().gui();
  std::latch inside{1}, release{1};
  f.probe->on_gui_call = [&](const std::string& call) {
    if (call != "gui.show") return;
    inside.count_down();
    release.wait();
  };
  const clap_plugin_t* plugin = f.plugin;
  // The editor lives on its own thread, which the host's destroy does not use.
  auto shown = std::async(std::launch::async, [&] {
    return gui->create(plugin, CLAP_WINDOW_API_COCOA, false) && gui->show(plugin);
  });
  inside.wait();

  zorv_log::LogCapture log;
  f.destroy();  // does not wait for the GUI callback
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "skipping GUI destroy during plugin destruction because another GUI "
                               "callback is active"}));
  EXPECT_EQ(f.probe->count("destroy"), 1u);
  EXPECT_EQ(f.probe->count("gui.destroy"), 0u);
  EXPECT_EQ(live_instance_count(*f.state), 1u);
  release.count_down();
  EXPECT_TRUE(shown.get());
  EXPECT_EQ(live_instance_count(*f.state), 0u);

  // The same from inside a GUI callback on the destroying thread.
  InstanceFixture g;
  ASSERT_TRUE(g.driver().init());
  const clap_plugin_t* doomed = g.plugin;
  g.probe->on_gui_call = [&](const std::string& call) {
    if (call == "gui.create") doomed->destroy(doomed);
  };
  EXPECT_TRUE(g.driver().gui()->create(doomed, CLAP_WINDOW_API_COCOA, false));
  g.plugin = nullptr;
  EXPECT_EQ(live_instance_count(*g.state), 0u);
}

TEST(Guards, DestroyClosesACreatedGuiOnItsThread) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.destroy();  // no GUI callback was ever accepted: the GUI is not called
  EXPECT_EQ(f.probe->count("gui.destroy"), 0u);

  InstanceFixture g;
  ASSERT_TRUE(g.driver().init());
  ASSERT_TRUE(g.driver().gui()->create(g.plugin, CLAP_WINDOW_API_COCOA, false));
  g.destroy();
  EXPECT_EQ(g.probe->count("gui.destroy"), 1u);
}

}  // namespace
}  // namespace zorv_clap_adapter
