// An instance in a Linux host: the GUI thread's loop, and with it the run loop's posted work
// and timers, turns when the host runs its main loop, from whatever loop support the host
// offers, and stops once the instance is destroyed, with nothing left registered. The host's
// thread-check answer is the process's main-thread rule while the instance lives.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/main_thread.h"
#include "instance_fixture.h"
#include "run_loop/run_loop.h"
#include "run_loop_timer/timer.h"

namespace zorv_clap_adapter {
namespace {

using namespace std::chrono_literals;
using testing_support::InstanceFixture;

// Runs the host's main loop until `done` holds; false after a generous limit.
template <class Done>
bool turn_until(InstanceFixture& f, Done done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    f.host.turn_main_loop(f.plugin, 50);
  }
  return true;
}

// Whatever the host offers, the run loop's posted work and timers run from the host's own
// callbacks: its timer (and descriptors, when it offers both), or on_main_thread after
// request_callback, which a host without timer support gets whenever the loop has something
// to do. Destroy leaves nothing registered.
TEST(HostLoop, PostedWorkAndTimersRunWhateverLoopSupportTheHostOffers) {
  struct Case {
    const char* name;
    bool timers;
    bool fds;
  };
  for (const Case& c : {Case{"timer and fd", true, true}, Case{"timer only", true, false},
                        Case{"fd only", false, true}, Case{"neither", false, false}}) {
    SCOPED_TRACE(c.name);
    InstanceFixture f;
    f.host.offer(CLAP_EXT_TIMER_SUPPORT, c.timers);
    f.host.offer(CLAP_EXT_POSIX_FD_SUPPORT, c.fds);
    ASSERT_TRUE(f.driver().init());
    EXPECT_EQ(f.host.registered_timers(), c.timers ? 1u : 0u);
    {
      auto guard = run_loop::RunLoop::init();
      ASSERT_TRUE(guard.ok());
      std::atomic<int> posted{0};
      int ticks = 0;
      run_loop_timer::Timer timer(16ms, [&](run_loop::RunLoopLocal&) { ++ticks; });
      timer.start(guard->local());
      std::thread([&] {
        for (int i = 0; i < 10; ++i) run_loop::RunLoop::sender()->post([&] { ++posted; });
      }).join();
      ASSERT_TRUE(turn_until(f, [&] { return posted == 10 && ticks >= 3; }));
      EXPECT_EQ(f.host.count("request_callback") > 0, !c.timers);
      EXPECT_EQ(f.host.registered_fds().empty(), !(c.timers && c.fds));

      if (c.timers && c.fds) {
        // A post from another thread makes a registered descriptor ready, so a host
        // waiting in poll wakes for it without waiting for the timer.
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : f.host.registered_fds()) {
          watched.push_back(
              {fd, static_cast<short>((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0), 0});
        }
        std::thread([&] { run_loop::RunLoop::sender()->post([&] { ++posted; }); }).join();
        EXPECT_GT(::poll(watched.data(), watched.size(), 10000), 0);
        ASSERT_TRUE(turn_until(f, [&] { return posted == 11; }));
      }
    }
    f.destroy();
    EXPECT_EQ(f.host.registered_timers(), 0u);
    EXPECT_TRUE(f.host.registered_fds().empty());
  }
}

TEST(HostLoop, HostThreadCheckIsTheMainThreadRuleWhileTheInstanceLives) {
  // A host whose main thread is not the process's initial thread.
  std::thread host_main([] {
    {
      InstanceFixture f;
      EXPECT_FALSE(base::is_main_thread());
      ASSERT_TRUE(f.driver().init());
      EXPECT_TRUE(base::is_main_thread());
      bool initial_is_main = true;
      std::thread([&] { initial_is_main = base::is_main_thread(); }).join();
      EXPECT_FALSE(initial_is_main);
    }
    EXPECT_FALSE(base::is_main_thread());
  });
  host_main.join();
  EXPECT_TRUE(base::is_main_thread());
}

}  // namespace
}  // namespace zorv_clap_adapter
