// The built test bundle, loaded through the project's test host as a host would load it:
// entry init nesting, the factory table, Brimlet Pro's descriptor and wrapper information,
// and plug-in creation. The test bundle's entry journals every call it receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/cli.h"

namespace {

using clap_test_host::Bundle;
using clap_test_host::HostRecord;

constexpr const char* kBundlePath = ZORV_CLAP_TEST_PLUGIN_PATH;
constexpr const char* kPluginId = "com.quor-vane.brimlet-pro";

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_path_ = std::filesystem::path(::testing::TempDir()) /
                    (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".journal");
    std::filesystem::remove(journal_path_);
    setenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL", journal_path_.c_str(), 1);
    bundle_ = loaded_bundle();
    ASSERT_NE(bundle_, nullptr);
  }

  // Loaded once and never unloaded, as hosts keep plug-in bundles: what the bundle keeps
  // for the life of the process stays reachable. Every test balances its entry inits.
  static Bundle* loaded_bundle() {
    static Bundle* bundle = [] {
      auto opened = Bundle::open(kBundlePath);
      EXPECT_TRUE(opened.ok()) << opened.error();
      return opened.ok() ? std::move(opened).value().release() : nullptr;
    }();
    return bundle;
  }
  void TearDown() override { unsetenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL"); }

  // The calls the bundle's entry received since the last look.
  std::vector<std::string> journal() {
    std::vector<std::string> lines;
    std::ifstream file(journal_path_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    std::filesystem::remove(journal_path_);
    return lines;
  }

  template <class T>
  const T* factory(const char* id) {
    return static_cast<const T*>(bundle_->get_factory(id));
  }

  std::filesystem::path journal_path_;
  Bundle* bundle_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(BundleTest, EntryInitsNestAndOnlyTheLastDeinitReachesTheProduct) {
  ASSERT_TRUE(bundle_->init());
  ASSERT_TRUE(bundle_->init());
  bundle_->deinit();
  EXPECT_EQ(journal(), (Lines{"log_config", std::string("init ") + kBundlePath}));
  bundle_->deinit();
  EXPECT_EQ(journal(), Lines{"deinit"});
  bundle_->deinit();
  EXPECT_EQ(journal(), Lines{});
}

TEST_F(BundleTest, ARefusedInitIsTriedAgainInFull) {
  EXPECT_FALSE(bundle_->init("/plugins/refuse-init.clap"));
  EXPECT_FALSE(bundle_->init("/plugins/not-utf8-\xff.clap"));
  EXPECT_EQ(journal(), (Lines{"log_config", "init /plugins/refuse-init.clap", "log_config"}));
  ASSERT_TRUE(bundle_->init());
  EXPECT_EQ(journal(), (Lines{"log_config", std::string("init ") + kBundlePath}));
  bundle_->deinit();
}

TEST_F(BundleTest, GetFactoryAnswersExactlyTheOfferedIds) {
  struct Case {
    const char* id;
    bool offered;
  };
  const Case cases[] = {
      {"clap.plugin-factory", true},
      {"clap.plugin-factory-info-as-vst3/0", true},
      {"clap.plugin-factory-info-as-auv2.draft0", true},
      {"clap.plugin-factory-info-as-aax/1", true},
      {"com.quorvane.zorv.plugin-main-thread-hook/0", true},
      {"com.quorvane.zorv.aax-sidechain/0", false},  // Brimlet Pro takes no side-chain
      {"Clap.Plugin-Factory", false},
      {"clap.plugin-factory-info-as-vst3", false},
      {"clap.plugin-factory-info-as-aax/0", false},
      {"clap.preset-discovery-factory/2", false},
  };
  ASSERT_TRUE(bundle_->init());
  for (const Case& c : cases) {
    EXPECT_EQ(bundle_->get_factory(c.id) != nullptr, c.offered) << c.id;
  }
  EXPECT_EQ(bundle_->get_factory(nullptr), nullptr);
  bundle_->deinit();
}

TEST_F(BundleTest, ListsBrimletProWithItsFeatures) {
  ASSERT_TRUE(bundle_->init());
  auto descriptors = bundle_->descriptors();
  ASSERT_TRUE(descriptors.ok()) << descriptors.error();
  ASSERT_EQ(descriptors->size(), 1u);
  const clap_test_host::DescriptorInfo& d = descriptors->front();
  EXPECT_EQ(d.clap_version.major, 1u);
  EXPECT_EQ(d.clap_version.minor, 2u);
  EXPECT_EQ(d.clap_version.revision, 2u);
  EXPECT_EQ(d.id, kPluginId);
  EXPECT_EQ(d.name, "Brimlet Pro");
  EXPECT_EQ(d.vendor, "Quorvane");
  EXPECT_EQ(d.version, "1.0.2");
  EXPECT_EQ(d.features, (Lines{"audio-effect", "distortion", "limiter", "mastering", "mixing",
                               "mono", "stereo"}));
  for (const std::string& text : {d.url, d.manual_url, d.support_url, d.description}) {
    EXPECT_FALSE(text.empty());
  }

  const clap_plugin_factory_t* plugins = bundle_->plugin_factory();
  EXPECT_EQ(plugins->get_plugin_descriptor(plugins, 1), nullptr);
  bundle_->deinit();
}

TEST_F(BundleTest, WrapperInformationIsBrimletPros) {
  ASSERT_TRUE(bundle_->init());
  const clap_plugin_descriptor_t* clap = bundle_->plugin_factory()->get_plugin_descriptor(
      bundle_->plugin_factory(), 0);

  auto* vst3 = factory<clap_plugin_factory_as_vst3_t>(CLAP_PLUGIN_FACTORY_INFO_VST3);
  EXPECT_STREQ(vst3->vendor, "Quorvane");
  EXPECT_STREQ(vst3->vendor_url, clap->url);
  EXPECT_EQ(vst3->email_contact, nullptr);
  const clap_plugin_info_as_vst3_t* v = vst3->get_vst3_info(vst3, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->vendor, "Quorvane");
  EXPECT_STREQ(v->features, "Fx|Dynamics");
  const uint8_t component_id[16] = {0x51, 0x56, 0x52, 0x4E, 0x42, 0x52, 0x4D, 0x50,
                                    0x9C, 0x3E, 0x4A, 0x11, 0xB2, 0x57, 0x60, 0xD8};
  EXPECT_EQ(std::memcmp(*v->component_id, component_id, 16), 0);

  auto* auv2 = factory<clap_plugin_factory_as_auv2_t>(CLAP_PLUGIN_FACTORY_INFO_AUV2);
  EXPECT_STREQ(auv2->manufacturer_code, "Qvrn");
  EXPECT_STREQ(auv2->manufacturer_name, "Quorvane");
  clap_plugin_info_as_auv2_t au{};
  ASSERT_TRUE(auv2->get_auv2_info(auv2, 0, &au));
  EXPECT_EQ(std::memcmp(&au, "aufx\0Brmp\0", sizeof au), 0);

  auto* aax = factory<clap_plugin_factory_as_aax_t>(CLAP_PLUGIN_FACTORY_INFO_AAX);
  EXPECT_STREQ(aax->product_name, "Brimlet Pro");
  EXPECT_STREQ(aax->manufacturer_name, "Quorvane");
  EXPECT_EQ(aax->package_version, 0x01000200u);
  EXPECT_EQ(aax->reserved, nullptr);
  const clap_plugin_info_as_aax_t* a = aax->get_info(aax, 0);
  ASSERT_NE(a, nullptr);
  // Offsets 0..12 and 16..40 byte for byte (12..16 is padding of unspecified content).
  const uint8_t ids[12] = {0x42, 0, 0, 0, 'n', 'r', 'v', 'Q', 'p', 'm', 'r', 'B'};
  EXPECT_EQ(std::memcmp(a, ids, sizeof ids), 0);
  const uint8_t zeros[24] = {};
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(a) + 16, zeros, sizeof zeros), 0);
  ASSERT_EQ(a->stem_config_count(), 2u);
  struct Stem {
    const char* name;
    uint32_t format;
    uint32_t type_id;
  };
  const Stem stems[] = {{"Mono", 0x00000001, 0x4252504D}, {"Stereo", 0x00010002, 0x42525053}};
  for (uint32_t i = 0; i < 2; ++i) {
    const clap_aax_stem_config_t* s = a->get_stem_config(i);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, stems[i].name);
    EXPECT_EQ(s->input_stem_format, stems[i].format);
    EXPECT_EQ(s->output_stem_format, stems[i].format);
    EXPECT_EQ(s->plugin_type_id, stems[i].type_id);
    EXPECT_EQ(s->padding, 0u);
  }
  EXPECT_EQ(a->get_stem_config(2), nullptr);
  bundle_->deinit();
}

TEST_F(BundleTest, CreatesAndDestroysPluginsForAHost) {
  ASSERT_TRUE(bundle_->init());
  const clap_plugin_factory_t* plugins = bundle_->plugin_factory();
  journal();

  HostRecord native("clap-test-host");
  const clap_plugin_t* plugin = plugins->create_plugin(plugins, native.get(), kPluginId);
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(plugin->desc->id, kPluginId);
  EXPECT_NE(plugin->get_extension(plugin, "com.quorvane.zorv.au-host-identifier/1"), nullptr);
  plugin->destroy(plugin);
  EXPECT_EQ(journal(), (Lines{"attach_main_thread", "detach_main_thread"}));

  HostRecord wrapped("clap-test-host (CLAP-as-VST3)");
  plugin = plugins->create_plugin(plugins, wrapped.get(), kPluginId);
  ASSERT_NE(plugin, nullptr);
  plugin->destroy(plugin);
  EXPECT_EQ(journal(), Lines{});

  HostRecord ancient("clap-test-host", clap_version_t{0, 9, 0});
  EXPECT_EQ(plugins->create_plugin(plugins, ancient.get(), kPluginId), nullptr);
  EXPECT_EQ(plugins->create_plugin(plugins, nullptr, kPluginId), nullptr);
  EXPECT_EQ(plugins->create_plugin(plugins, native.get(), "com.quor-vane.BRIMLET-PRO"), nullptr);
  EXPECT_EQ(journal(), Lines{});
  bundle_->deinit();
}

TEST_F(BundleTest, ListCommandPrintsTheDescriptors) {
  std::ostringstream out, err;
  std::vector<std::string> args{"list", kBundlePath};
  EXPECT_EQ(clap_test_host::run_cli(args, out, err), 0) << err.str();
  EXPECT_EQ(out.str().substr(0, out.str().find("  url:")),
            "com.quor-vane.brimlet-pro\n"
            "  name: Brimlet Pro\n"
            "  vendor: Quorvane\n"
            "  version: 1.0.2\n"
            "  clap: 1.2.2\n");
  EXPECT_NE(out.str().find("  features: audio-effect distortion limiter mastering mixing mono "
                           "stereo\n"),
            std::string::npos);

  std::ostringstream none;
  std::vector<std::string> missing{"list", "/nonexistent/bundle.clap"};
  EXPECT_EQ(clap_test_host::run_cli(missing, none, err), 1);
  std::vector<std::string> usage{"play"};
  EXPECT_EQ(clap_test_host::run_cli(usage, none, err), 2);
  EXPECT_EQ(none.str(), "");
}

// The whole host session against the built bundle: init, ports, parameters, activation
// and blocks, state round trip, GUI query and destroy, each through the plug-in's own
// C records.
TEST_F(BundleTest, RunCommandDrivesAnInstanceThroughASession) {
  std::ostringstream out, err;
  std::vector<std::string> args{"run", kBundlePath};
  ASSERT_EQ(clap_test_host::run_cli(args, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "com.quor-vane.brimlet-pro\n"
            "init: ok\n"
            "audio in port 0 \"main in\" channels=2 flags=3 type=stereo\n"
            "audio out port 0 \"main out\" channels=2 flags=3 type=stereo\n"
            "note out port 3 \"notes out\" dialects=3 preferred=1\n"
            "note in port 0 asked anyway: none\n"
            "param 0 \"Gain\" module=\"Main\" range=0..2 value=1.00\n"
            "param 7 \"Mode\" module=\"Main/Modes\" range=0..3 value=0.00\n"
            "latency: 0\n"
            "activate: ok\n"
            "process: 4 of 4 blocks, out[0][0]=0.5\n"
            "state.save: ok bytes=5\n"
            "state.load: ok\n"
            "gui: preferred api=cocoa floating=false\n"
            "destroy: ok\n");
  EXPECT_EQ(journal(), (std::vector<std::string>{"log_config", "init " + std::string(kBundlePath),
                                                 "attach_main_thread", "create_plugin",
                                                 "detach_main_thread", "deinit"}));
  std::vector<std::string> unknown{"run", kBundlePath, "com.example.nothing"};
  EXPECT_EQ(clap_test_host::run_cli(unknown, out, err), 1);
}

// The CLAP validator asks effects for an input note port; under a host process of that
// name the instance's output note port is answered as the input one.
TEST_F(BundleTest, UnderTheValidatorTheOutputNotePortAlsoAnswersAsInput) {
  const std::filesystem::path validator =
      std::filesystem::path(::testing::TempDir()) / ("clap-validator-" + std::to_string(getpid()));
  std::filesystem::copy_file(ZORV_CLAP_TEST_HOST_PATH, validator,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string command = validator.string() + " run " + kBundlePath + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
  }
  EXPECT_NE(output.find("note in port 0 asked anyway: 3 \"notes out\"\n"), std::string::npos)
      << output;
  std::filesystem::remove(validator);
}

}  // namespace
