// The holder detaches exactly what it attached, whatever it is handed.
#include "vst3_face/main_thread_hook_holder.h"

#include <gtest/gtest.h>

#include "vst3_wrapper_kit/tests/scripted_entry.h"

namespace vst3_face {
namespace {

using vst3_wrapper_kit::Clap::Library;
using vst3_wrapper_kit::testing::ScriptedEntry;
using Calls = std::vector<std::string>;

TEST(MainThreadHookHolder, AttachesOnceDetachesBeforeSwitchingAndOnReset) {
  ScriptedEntry scripted;
  // Two set-ups of one entry: two libraries, each with the entry's hook.
  auto first = Library::set_up(scripted.entry(), "/a.clap");
  auto second = Library::set_up(scripted.entry(), "/a.clap");
  ASSERT_TRUE(first.ok() && second.ok());
  scripted.take_calls();
  {
    MainThreadHookHolder holder;
    holder.assign(first->get());
    holder.assign(first->get());  // the one already held: nothing
    EXPECT_EQ(scripted.take_calls(), Calls{"hook.attach"});
    holder.assign(second->get());
    EXPECT_EQ(scripted.take_calls(), (Calls{"hook.detach", "hook.attach"}));
    EXPECT_EQ(holder.library(), second->get());
    holder.reset();
    holder.reset();
    EXPECT_EQ(scripted.take_calls(), Calls{"hook.detach"});
    holder.assign(nullptr);
    EXPECT_EQ(holder.library(), nullptr);
    holder.assign(first->get());
  }
  // Going away detaches what is still held.
  EXPECT_EQ(scripted.take_calls(), (Calls{"hook.attach", "hook.detach"}));
}

}  // namespace
}  // namespace vst3_face
