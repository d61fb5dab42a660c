// An instance in a Linux host that offers timer and fd support: the GUI thread's loop, and
// with it the run loop's posted work and timers, turns when the host runs its main loop,
// and stops once the instance is destroyed, with nothing left registered. The host's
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

TEST(HostLoop, PostedWorkAndTimersRunFromTheHostsLoopUntilDestroy) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  EXPECT_EQ(f.host.registered_timers(), 1u);
  auto guard = run_loop::RunLoop::init();
  ASSERT_TRUE(guard.ok());

  std::atomic<int> posted{0};
  int ticks = 0;
  run_loop_timer::Timer timer(16ms, [&](run_loop::RunLoopLocal&) { ++ticks; });
  timer.start(guard->local());
  std::thread([&] {
    auto sender = run_loop::RunLoop::sender();
    ASSERT_TRUE(sender.ok());
    for (int i = 0; i < 10; ++i) sender->post([&] { ++posted; });
  }).join();
  ASSERT_TRUE(turn_until(f, [&] { return posted == 10 && ticks >= 3; }));
  EXPECT_FALSE(f.host.registered_fds().empty());

  // A post from another thread makes a registered descriptor ready, so a host waiting
  // in poll wakes for it without waiting for the timer.
  std::vector<pollfd> watched;
  for (const auto& [fd, flags] : f.host.registered_fds()) {
    watched.push_back({fd, static_cast<short>((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0), 0});
  }
  std::thread([&] { run_loop::RunLoop::sender()->post([&] { ++posted; }); }).join();
  EXPECT_GT(::poll(watched.data(), watched.size(), 10000), 0);
  ASSERT_TRUE(turn_until(f, [&] { return posted == 11; }));

  f.destroy();
  EXPECT_EQ(f.host.registered_timers(), 0u);
  EXPECT_TRUE(f.host.registered_fds().empty());
}

TEST(HostLoop, NoPumpWithoutBothHostExtensions) {
  for (const char* missing : {CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT}) {
    SCOPED_TRACE(missing);
    InstanceFixture f;
    f.host.offer(missing, false);
    ASSERT_TRUE(f.driver().init());
    EXPECT_EQ(f.host.registered_timers(), 0u);
    EXPECT_EQ(f.host.turn_main_loop(f.plugin, 0), 0);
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
