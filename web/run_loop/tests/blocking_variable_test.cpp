// One value handed from one thread to another.
#include "run_loop/blocking_variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace run_loop {
namespace {

TEST(BlockingVariable, HandsOverTheLatestValueOncePerWait) {
  auto variable = std::make_shared<BlockingVariable<std::string>>();
  // Set before the wait: the wait returns at once; a second set replaces the first.
  variable->set("first");
  variable->set("second");
  EXPECT_EQ(variable->wait(), "second");

  std::thread waiter([variable] { EXPECT_EQ(variable->wait(), "from the waiter's peer"); });
  variable->set("from the waiter's peer");
  waiter.join();
}

}  // namespace
}  // namespace run_loop
