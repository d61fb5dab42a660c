#include "process_launch/throttled_launcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace process_launch {
namespace {

using namespace std::chrono_literals;

class CountingLauncher final : public ProgramLauncher {
 public:
  base::Status<std::string> launch_detached(const std::string& program,
                                            const std::vector<std::string>& arguments) override {
    std::lock_guard lock(mutex);
    launched.push_back(program + " " + (arguments.empty() ? "" : arguments[0]));
    if (fail) return base::err(std::string("no"));
    return base::Unit{};
  }
  std::mutex mutex;
  std::vector<std::string> launched;
  bool fail = false;
};

TEST(ThrottledLauncher, TheSameTargetWithinASecondIsAnsweredWithoutANewProcess) {
  auto inner = std::make_shared<CountingLauncher>();
  auto now = std::chrono::steady_clock::time_point{};
  ThrottledLauncher launcher(inner, [&] { return now; });

  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(launcher.launch_detached("/usr/bin/xdg-open", {"https://a"}).ok());
  // Another section of the guide is another target and opens at once.
  ASSERT_TRUE(launcher.launch_detached("/usr/bin/xdg-open", {"guide#ceiling"}).ok());
  now += 999ms;
  ASSERT_TRUE(launcher.launch_detached("/usr/bin/xdg-open", {"https://a"}).ok());
  now += 1ms;
  ASSERT_TRUE(launcher.launch_detached("/usr/bin/xdg-open", {"https://a"}).ok());
  EXPECT_EQ(inner->launched, (std::vector<std::string>{"/usr/bin/xdg-open https://a",
                                                       "/usr/bin/xdg-open guide#ceiling",
                                                       "/usr/bin/xdg-open https://a"}));

  // A launch that failed opened nothing, so trying again launches again.
  inner->fail = true;
  EXPECT_FALSE(launcher.launch_detached("/usr/bin/xdg-open", {"folder"}).ok());
  EXPECT_FALSE(launcher.launch_detached("/usr/bin/xdg-open", {"folder"}).ok());
  EXPECT_EQ(inner->launched.size(), 5u);
}

TEST(ThrottledLauncher, AtMostFourLaunchesAreUnderWayAtOnce) {
  class BlockingLauncher final : public ProgramLauncher {
   public:
    base::Status<std::string> launch_detached(const std::string&,
                                              const std::vector<std::string>&) override {
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      if (arrivals++ < 4) entered.count_down();
      gate.wait();
      --inside;
      ++done;
      return base::Unit{};
    }
    std::atomic<int> inside{0}, most{0}, done{0}, arrivals{0};
    std::latch entered{4};
    std::latch gate{1};
  };
  auto inner = std::make_shared<BlockingLauncher>();
  ThrottledLauncher launcher(inner);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back(
        [&, i] { (void)launcher.launch_detached("/usr/bin/xdg-open", {std::to_string(i)}); });
  }
  inner->entered.wait();  // four are in, the other two wait for a free slot
  inner->gate.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(inner->most.load(), 4);
  EXPECT_EQ(inner->done.load(), 6);
}

}  // namespace
}  // namespace process_launch
