// The factory tables as hosts and wrappers read them through get_factory, for products
// with and without wrapper information. Brimlet Pro's own values are checked through the
// built bundle (bundle_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "clap_abi/clap_abi.h"
#include "fake_entry.h"
#include "zorv_clap_adapter/entry.h"
#include "zorv_log/log_capture.h"

namespace zorv_clap_adapter {
namespace {

using test_fakes::EntryFixture;

constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect, PluginFeature::Utility};

const clap_aax_stem_config_t kStem{"Mono", 1, 1, pack_four_char_code("TSTM"), 0};
uint32_t CLAP_ABI one_stem() { return 1; }
// Any index past the single stem configuration answers null, in step with the count of 1 from
// `one_stem`.
const clap_aax_stem_config_t* CLAP_ABI stem_at(uint32_t index) { return index == 0 ? &kStem : nullptr; }

// The wrapper fields are not named here and keep their defaults, which is what makes this the
// product without wrapper information. The id is passed as a view, so callers hand in literals
// that outlive the descriptor.
PluginDescriptor plain(std::string_view id) {
  return PluginDescriptor{.id = id, .name = "Plain", .vendor = "Vendor", .url = "https://plain",
                          .manual_url = "", .support_url = "", .version = "0.1",
                          .description = "", .features = kFeatures};
}

// `sidechain` ends up as the last AAX field and decides which input port the sidechain factory
// reports.
PluginDescriptor with_wrapper_info(std::string_view id, bool sidechain) {
  PluginDescriptor d = plain(id);
  // The codes are manufacturer, type and subtype in that order; the AUv2 checks further down
  // expect "Mkr1", "aufx" and "Tst1" from them.
  d.auv2 = Auv2Info{"Maker", {'M', 'k', 'r', '1'}, {'a', 'u', 'f', 'x'}, {'T', 's', 't', '1'}};
  d.vst3 = Vst3Info{"Fx|Tools", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  d.aax = AaxInfo{"Test AAX", &one_stem, &stem_at, "extra", 0x02030400, 0x10,
                  pack_four_char_code("Mkr1"), pack_four_char_code("Tst1"), sidechain};
  return d;
}

TEST(FactoryTables, AnswersExactlyTheListedFactoryIds) {
  EntryFixture plain_product;
  // The tables are built once per entry state, so a test fills in the fake factory before its
  // first `entry_get_factory` call.
  plain_product.entry.factory.count = 1;
  plain_product.entry.factory.descriptors = {{0, plain("com.test.plain")}};
  EntryFixture wrapped;
  wrapped.entry.factory.count = 1;
  wrapped.entry.factory.descriptors = {{0, with_wrapper_info("com.test.wrapped", true)}};
  EntryFixture empty;
  // With this off the entry returns a null plugin factory. The plain factory table and the
  // main-thread hook are still offered, as the last column below shows.
  empty.entry.has_factory = false;

  struct Case {
    const char* id;
    bool plain, wrapped, empty;
  };
  // Ids must match exactly: another case, a trailing space, another version suffix or a missing
  // ".draft0" is refused. The wrapper ids are answered for the product whose descriptor carries
  // that information.
  const Case cases[] = {
      {"clap.plugin-factory", true, true, true},
      {"com.quorvane.zorv.plugin-main-thread-hook/0", true, true, true},
      {"clap.plugin-factory-info-as-vst3/0", false, true, false},
      {"clap.plugin-factory-info-as-auv2.draft0", false, true, false},
      {"clap.plugin-factory-info-as-aax/1", false, true, false},
      {"com.quorvane.zorv.aax-sidechain/0", false, true, false},
      {"CLAP.PLUGIN-FACTORY", false, false, false},
      {"clap.plugin-factory ", false, false, false},
      {"clap.plugin-factory-info-as-vst3/1", false, false, false},
      {"clap.plugin-factory-info-as-auv2", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(entry_get_factory(*plain_product.state, c.id) != nullptr, c.plain);
    EXPECT_EQ(entry_get_factory(*wrapped.state, c.id) != nullptr, c.wrapped);
    EXPECT_EQ(entry_get_factory(*empty.state, c.id) != nullptr, c.empty);
  }
  EXPECT_EQ(entry_get_factory(*wrapped.state, nullptr), nullptr);
}

TEST(FactoryTables, SkipsMissingDescriptorsSoLaterPluginsMoveDown) {
  zorv_log::LogCapture log;
  EntryFixture f;
  f.entry.factory.count = 3;
  // Index 0 is a gap below the count of 3. Product indices 1 and 2 become host indices 0 and 1,
  // and the host sees a count of 2, so it meets no null descriptor inside the range it was told.
  f.entry.factory.descriptors = {{1, plain("com.test.second")}, {2, plain("com.test.third")}};
  auto* factory = static_cast<const clap_plugin_factory_t*>(
      entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 2u);
  EXPECT_STREQ(factory->get_plugin_descriptor(factory, 0)->id, "com.test.second");
  EXPECT_STREQ(factory->get_plugin_descriptor(factory, 1)->id, "com.test.third");
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 2), nullptr);
  EXPECT_TRUE(log.contains("factory.get_plugin_descriptor: invalid index=2"));

  // A null factory pointer gives a count of 0 or a null descriptor, with a warning for each call.
  EXPECT_EQ(factory->get_plugin_count(nullptr), 0u);
  EXPECT_EQ(factory->get_plugin_descriptor(nullptr, 0), nullptr);
  EXPECT_TRUE(log.contains("factory.get_plugin_count: invalid factory pointer"));
  EXPECT_TRUE(log.contains("factory.get_plugin_descriptor: invalid factory pointer"));
}

TEST(FactoryTables, DescriptorRecordCopiesTextsAndEndsFeaturesWithNull) {
  EntryFixture f;
  f.entry.factory.count = 1;
  f.entry.factory.descriptors = {{0, plain("com.test.plain")}};
  auto* factory = static_cast<const clap_plugin_factory_t*>(
      entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  // This is the CLAP version the record is built against, 1.2.2, and not the product's own "0.1".
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 2u);
  EXPECT_STREQ(d->name, "Plain");
  // An empty text stays an empty string and does not turn into null, so a host can read it without
  // a check.
  EXPECT_STREQ(d->manual_url, "");
  EXPECT_STREQ(d->features[0], "audio-effect");
  EXPECT_STREQ(d->features[1], "utility");
  // The array carries no length; the null after the two features is how a host finds its end.
  EXPECT_EQ(d->features[2], nullptr);
  // Built once: every later lookup answers the same records.
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 0), d);
}

TEST(FactoryTables, WrapperInformationRecords) {
  zorv_log::LogCapture log;
  EntryFixture f;
  f.entry.factory.count = 2;
  // Index 0 has wrapper information and index 1 exists without it, while higher indices do not
  // exist. The lookups below need this difference, because the two failures are logged
  // differently.
  f.entry.factory.descriptors = {{0, with_wrapper_info("com.test.wrapped", true)},
                                 {1, plain("com.test.plain")}};

  auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
      entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_INFO_VST3));
  ASSERT_NE(vst3, nullptr);
  // `Vst3Info` is given no vendor here, so the vendor name and address come from the plugin
  // descriptor.
  EXPECT_STREQ(vst3->vendor, "Vendor");
  EXPECT_STREQ(vst3->vendor_url, "https://plain");
  EXPECT_EQ(vst3->email_contact, nullptr);
  const clap_plugin_info_as_vst3_t* v = vst3->get_vst3_info(vst3, 0);
  ASSERT_NE(v, nullptr);
  const uint8_t expected_id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // `component_id` points to a 16-byte array, so it is dereferenced once and compared as raw
  // bytes, in the order the descriptor lists them.
  EXPECT_EQ(std::memcmp(*v->component_id, expected_id, 16), 0);
  EXPECT_STREQ(v->features, "Fx|Tools");
  EXPECT_EQ(vst3->get_vst3_info(vst3, 1), nullptr);  // no VST3 information: no line
  EXPECT_EQ(vst3->get_vst3_info(vst3, 2), nullptr);
  EXPECT_EQ(vst3->get_vst3_info(nullptr, 0), nullptr);

  auto* aax = static_cast<const clap_plugin_factory_as_aax_t*>(
      entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_INFO_AAX));
  ASSERT_NE(aax, nullptr);
  const clap_plugin_info_as_aax_t* a = aax->get_info(aax, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->extra_text, "extra");
  EXPECT_EQ(a->extra_text_mask, 0xFFFFu);
  EXPECT_EQ(a->stem_config_count(), 1u);
  // As with VST3, a plugin without AAX information answers null silently, while the unknown index
  // 5 logs a warning.
  EXPECT_EQ(aax->get_info(aax, 1), nullptr);
  EXPECT_EQ(aax->get_info(aax, 5), nullptr);
  EXPECT_EQ(aax->get_info(nullptr, 0), nullptr);

  auto* sidechain = static_cast<const zorv_aax_sidechain_factory_t*>(
      entry_get_factory(*f.state, ZORV_FACTORY_AAX_SIDECHAIN));
  ASSERT_NE(sidechain, nullptr);
  // Port 1 is the answer for the plugin with a sidechain. Zero covers the rest: no AAX
  // information, an unknown index and a null factory pointer, of which the last two are logged.
  EXPECT_EQ(sidechain->get_input_port_index(sidechain, 0), 1u);
  EXPECT_EQ(sidechain->get_input_port_index(sidechain, 1), 0u);
  EXPECT_EQ(sidechain->get_input_port_index(sidechain, 2), 0u);
  EXPECT_EQ(sidechain->get_input_port_index(nullptr, 0), 0u);

  auto* auv2 = static_cast<const clap_plugin_factory_as_auv2_t*>(
      entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_INFO_AUV2));
  ASSERT_NE(auv2, nullptr);
  EXPECT_STREQ(auv2->manufacturer_code, "Mkr1");
  EXPECT_STREQ(auv2->manufacturer_name, "Maker");
  clap_plugin_info_as_auv2_t info;
  // Filling the record with 0x7F first proves that the call writes the terminators itself: bytes 4
  // and 9 must turn to zero after the two four-character codes.
  std::memset(&info, 0x7F, sizeof info);
  EXPECT_TRUE(auv2->get_auv2_info(auv2, 0, &info));
  EXPECT_EQ(std::memcmp(&info, "aufx\0Tst1\0", 10), 0);
  // Both the factory and the record pointer are null here, and the single warning is about the
  // arguments. It still reports index 9, though no such plugin exists.
  EXPECT_FALSE(auv2->get_auv2_info(nullptr, 9, nullptr));  // the record pointer is checked first
  EXPECT_FALSE(auv2->get_auv2_info(nullptr, 0, &info));
  EXPECT_FALSE(auv2->get_auv2_info(auv2, 7, &info));
  // Unlike the VST3, AAX and sidechain lookups, AUv2 does log a warning when the plugin exists but
  // has no information.
  EXPECT_FALSE(auv2->get_auv2_info(auv2, 1, &info));

  std::vector<std::string> warnings;
  for (const auto& r : log.take()) {
    EXPECT_EQ(r.level, zorv_log::Level::Warn);
    EXPECT_EQ(r.target, "zorv_clap_adapter::abi::entry_callbacks");
    warnings.push_back(r.message);
  }
  // The complete list is compared in call order, so a stray warning from one of the silent index 1
  // lookups would fail the test as surely as a missing line.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "vst3.get_info: descriptor not found index=2",
                          "vst3.get_info: invalid factory pointer",
                          "aax.get_info: descriptor not found index=5",
                          "aax.get_info: invalid factory pointer",
                          "aax_sidechain.get_input_port_index: descriptor not found index=2",
                          "aax_sidechain.get_input_port_index: invalid factory pointer",
                          "auv2.get_info: invalid arguments index=9 info_is_null=true",
                          "auv2.get_info: invalid factory pointer",
                          "auv2.get_info: descriptor not found index=7",
                          "auv2.get_info: descriptor has no AUv2 info index=1",
                      }));
}

TEST(FactoryTables, MainThreadHookReachesTheProductEntry) {
  zorv_log::LogCapture log;
  // The fake factory has no plugins here; the hook does not depend on any descriptor.
  EntryFixture f;
  auto* hook = static_cast<const zorv_plugin_main_thread_hook_t*>(
      entry_get_factory(*f.state, ZORV_FACTORY_PLUGIN_MAIN_THREAD_HOOK));
  ASSERT_NE(hook, nullptr);
  hook->attach(hook);
  hook->detach(hook);
  hook->attach(nullptr);
  hook->detach(nullptr);
  // Each count stays at 1 because the calls with a null hook are logged and do not reach the
  // entry.
  EXPECT_EQ(f.entry.attach_calls, 1);
  EXPECT_EQ(f.entry.detach_calls, 1);
  EXPECT_TRUE(log.contains("main_thread_hook.attach: invalid hook pointer"));
  EXPECT_TRUE(log.contains("main_thread_hook.detach: invalid hook pointer"));
}

TEST(FactoryTablesDeathTest, ABrokenBuiltInDescriptorStopsTheProcess) {
  // The threadsafe style runs the test again in a fresh child process instead of continuing from a
  // bare fork, which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PluginDescriptor nul_in_name = plain("com.test.nul");
  // The explicit length of 8 keeps the text after the NUL; built from the literal alone, the view
  // would end at "Bad" and be valid. The NUL is at index 3, the position the message must name.
  nul_in_name.name = std::string_view("Bad\0Name", 8);
  EXPECT_DEATH(build_clap_descriptor(nul_in_name),
               "plugin descriptor strings must not contain NUL bytes: .*position: 3");

  PluginDescriptor zero_in_code = with_wrapper_info("com.test.code", false);
  // The zero sits inside the code, at its second byte. Wrapper information is thus checked while
  // the descriptor is built, before any host asks for the AUv2 table.
  zero_in_code.auv2->manufacturer_code = {'Q', '\0', 'r', 'n'};
  EXPECT_DEATH(build_clap_descriptor(zero_in_code), "four char code: ");
}

}  // namespace
}  // namespace zorv_clap_adapter
