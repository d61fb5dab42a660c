// Every VST3 component attaches the plug-in's main-thread hook when it is created and
// detaches it when it goes, and nothing else touches the hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "clap_test_host/bundle.h"
#include "vst3_face/clap_as_vst3.h"
#include "vst3_wrapper_kit/tests/scripted_entry.h"

namespace vst3_face {
namespace {

namespace kit = vst3_wrapper_kit;
using kit::Clap::Library;
using kit::testing::Script;
using kit::testing::ScriptedEntry;
using Calls = std::vector<std::string>;

TEST(ComponentHook, EachComponentAttachesTheHookItHasAndDetachesItLast) {
  struct Case {
    const char* name;
    Script script;
    Calls created;    // by createInstance
    Calls destroyed;  // by the component's destruction
  } cases[] = {
      {"attach and detach", {}, {"hook.attach"}, {"plugin.destroy", "hook.detach"}},
      {"attach only", {.hook_detach = false}, {"hook.attach"}, {"plugin.destroy"}},
      {"detach only", {.hook_attach = false}, {}, {"plugin.destroy", "hook.detach"}},
      {"no hook", {.offers_hook = false}, {}, {"plugin.destroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEntry scripted(c.script);
    auto library = Library::set_up(scripted.entry(), "/a.clap");
    ASSERT_TRUE(library.ok());
    scripted.take_calls();

    auto component = ClapAsVst3::createInstance(**library, 0, kit::kVstAudioEffectClass);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(scripted.take_calls(), c.created);
    EXPECT_EQ(component->initialize("Host"), kit::kResultOk);
    EXPECT_EQ(scripted.take_calls(), (Calls{"create", "plugin.init"}));
    component.reset();
    EXPECT_EQ(scripted.take_calls(), c.destroyed);
  }
}

TEST(ComponentHook, AComponentWhosePluginWasRefusedStillDetaches) {
  ScriptedEntry scripted({.creates_plugins = false});
  auto library = Library::set_up(scripted.entry(), "/a.clap");
  ASSERT_TRUE(library.ok());
  scripted.take_calls();
  auto component = ClapAsVst3::createInstance(**library, 0, kit::kVstAudioEffectClass);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->initialize("Host"), kit::kResultFalse);
  EXPECT_EQ(component->plugin(), nullptr);
  component.reset();
  EXPECT_EQ(scripted.take_calls(), (Calls{"hook.attach", "create", "hook.detach"}));
}

TEST(ComponentHook, OtherClassesAndUnknownIndicesMakeNoComponentAndLeaveTheHookAlone) {
  ScriptedEntry scripted;
  auto library = Library::set_up(scripted.entry(), "/a.clap");
  ASSERT_TRUE(library.ok());
  scripted.take_calls();
  EXPECT_EQ(ClapAsVst3::createInstance(**library, 0, kit::kAraMainFactoryClass), nullptr);
  EXPECT_EQ(ClapAsVst3::createInstance(**library, 0, kit::kPluginCompatibilityClass), nullptr);
  EXPECT_EQ(ClapAsVst3::createInstance(**library, 1, kit::kVstAudioEffectClass), nullptr);
  EXPECT_EQ(scripted.take_calls(), Calls{});
}

// The adapter's test bundle journals what its product entry is asked to do: under the VST3
// wrapper the entry's main thread is attached by the hook alone, once per component, and
// plug-in creation attaches nothing more.
TEST(ComponentHook, TwoComponentsOfTheTestBundleAttachAndDetachTheEntryTwice) {
  std::string folder = (std::filesystem::temp_directory_path() / "vst3_face_XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path journal = std::filesystem::path(folder) / "journal.txt";
  ::setenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL", journal.c_str(), 1);
  auto bundle = clap_test_host::Bundle::open(ZORV_CLAP_TEST_PLUGIN_PATH);
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  {
    auto library = Library::set_up((*bundle)->entry(), (*bundle)->path());
    ASSERT_TRUE(library.ok()) << library.error();
    ASSERT_NE((*library)->main_thread_hook(), nullptr);
    auto first = ClapAsVst3::createInstance(**library, 0, kit::kVstAudioEffectClass);
    ASSERT_EQ(first->initialize("Test DAW"), kit::kResultOk);
    auto second = ClapAsVst3::createInstance(**library, 0, kit::kVstAudioEffectClass);
    ASSERT_EQ(second->initialize("Test DAW"), kit::kResultOk);
    first.reset();
    second.reset();
  }
  ::unsetenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL");

  Calls lines;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) {
    if (line != "log_config" && line.rfind("init ", 0) != 0) lines.push_back(line);
  }
  EXPECT_EQ(lines, (Calls{"attach_main_thread", "create_plugin", "attach_main_thread",
                          "create_plugin", "detach_main_thread", "detach_main_thread", "deinit"}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vst3_face
