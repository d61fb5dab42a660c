// Setting up the kit's view of a CLAP entry: the factories it asks for, in which order,
// and which it keeps.
#include "vst3_wrapper_kit/library.h"

#include <gtest/gtest.h>

#include "scripted_entry.h"

namespace vst3_wrapper_kit::Clap {
namespace {

using testing::Script;
using testing::ScriptedEntry;
using Calls = std::vector<std::string>;

TEST(Library, AsksForTheHookBetweenTheAraAndPresetDiscoveryFactoriesAndKeepsIt) {
  ScriptedEntry scripted;
  {
    auto library = Library::set_up(scripted.entry(), "/plugins/a.clap");
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ(scripted.take_calls(),
              (Calls{"init /plugins/a.clap", "get_factory clap.plugin-factory",
                     "get_factory clap.plugin-factory-info-as-vst3/0",
                     "get_factory org.ara-audio.ara.factory/2",
                     "get_factory com.quorvane.zorv.plugin-main-thread-hook/0",
                     "get_factory clap.preset-discovery-factory/2"}));
    EXPECT_EQ((*library)->plugin_factory(), scripted.plugin_factory());
    EXPECT_EQ((*library)->main_thread_hook(), scripted.hook());
    EXPECT_NE((*library)->vst3_info_factory(), nullptr);
    EXPECT_NE((*library)->ara_factory(), nullptr);
    EXPECT_NE((*library)->preset_discovery_factory(), nullptr);
    ASSERT_EQ((*library)->plugin_count(), 1u);
    EXPECT_STREQ((*library)->plugin(0)->id, ScriptedEntry::kPluginId);
    EXPECT_EQ((*library)->plugin(1), nullptr);
  }
  EXPECT_EQ(scripted.take_calls(), Calls{"deinit"});
}

TEST(Library, KeepsNoHookWhereTheEntryOffersNoneOrAnswersEveryIdWithItsPluginFactory) {
  struct Case {
    const char* name;
    Script script;
    bool secondary_kept;
  } cases[] = {
      {"no hook offered", {.offers_hook = false}, true},
      {"every id answered with the plug-in factory",
       {.answers_every_id_with_plugin_factory = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEntry scripted(c.script);
    auto library = Library::set_up(scripted.entry(), "/plugins/a.clap");
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ((*library)->plugin_factory(), scripted.plugin_factory());
    EXPECT_EQ((*library)->main_thread_hook(), nullptr);
    EXPECT_EQ((*library)->ara_factory() != nullptr, c.secondary_kept);
    EXPECT_EQ((*library)->vst3_info_factory() != nullptr, c.secondary_kept);
    EXPECT_EQ((*library)->preset_discovery_factory() != nullptr, c.secondary_kept);
  }
}

TEST(Library, FailsWhenTheEntryRefusesInitOrHasNoPluginFactory) {
  {
    ScriptedEntry scripted({.init_succeeds = false});
    auto library = Library::set_up(scripted.entry(), "/plugins/a.clap");
    ASSERT_FALSE(library.ok());
    EXPECT_EQ(library.error(), "the CLAP entry refused init for /plugins/a.clap");
    EXPECT_EQ(scripted.take_calls(), Calls{"init /plugins/a.clap"});
  }
  {
    ScriptedEntry scripted({.offers_plugin_factory = false});
    auto library = Library::set_up(scripted.entry(), "/plugins/a.clap");
    ASSERT_FALSE(library.ok());
    EXPECT_EQ(library.error(), "/plugins/a.clap has no CLAP plug-in factory");
    // Initialised, so deinitialised again; nothing else was asked for.
    EXPECT_EQ(scripted.take_calls(), (Calls{"init /plugins/a.clap",
                                            "get_factory clap.plugin-factory", "deinit"}));
  }
}

}  // namespace
}  // namespace vst3_wrapper_kit::Clap
