// The built brimlet_pro.clap given a project state near the largest it takes, nearly all of
// it one custom-property byte string: the decoding holds memory to a small multiple of the
// state's size, whether the state is taken or refused at its very end.
#include <gtest/gtest.h>

#include <string>

#include "audio_session.h"
#include "process_counters.h"

namespace brimlet_plugin::testing {
namespace {

// The instance's saved state with one more custom property, a byte string that brings the
// envelope to about `size` bytes; `damaged` ends it with a value no byte has.
std::vector<uint8_t> padded_state(const clap_test_host::PluginDriver& driver, size_t size,
                                  bool damaged) {
  clap_test_host::MemoryOStream saved;
  EXPECT_TRUE(driver.save(saved));
  std::string text(saved.bytes.begin(), saved.bytes.end());
  EXPECT_TRUE(text.ends_with("]}}")) << "no custom property to follow";
  text.resize(text.size() - 2);
  text.reserve(size);
  text += ",\"zz.padding\":[";
  while (text.size() + 8 < size) text += "200,";
  text += damaged ? "256]}}" : "200]}}";
  return std::vector<uint8_t>(text.begin(), text.end());
}

class BrimletLargeState : public InitialisedBundle {};

TEST_F(BrimletLargeState, DecodingPeaksAtASmallMultipleOfTheStatesSize) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is in the resident size";
  clap_test_host::HostRecord host;
  const clap_plugin_t* plugin = create_brimlet(host.get());
  ASSERT_NE(plugin, nullptr);
  clap_test_host::PluginDriver driver(plugin);
  ASSERT_TRUE(driver.init());
  constexpr size_t kSize = (64u << 20) - 4096;  // the plug-in takes up to 64 MiB
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    clap_test_host::MemoryIStream stream(padded_state(driver, kSize, damaged));
    ASSERT_GT(stream.data.size(), kSize - 8);
    ASSERT_TRUE(reset_peak());
    const uint64_t before = peak_resident_bytes();
    EXPECT_EQ(driver.load(stream), !damaged);
    const uint64_t grown = peak_resident_bytes() - before;
    // The stream's copy (the size itself) and the decoded bytes (a quarter of it) are all
    // a decoding needs; a value per byte would take dozens of times the size.
    EXPECT_LT(grown, 2 * stream.data.size()) << "peak grew by " << grown << " bytes";
  }
  driver.destroy();
}

}  // namespace
}  // namespace brimlet_plugin::testing
