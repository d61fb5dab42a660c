// The minimum-requirement test signals of EBU Tech 3341 (cases 1 to 5), stereo 1 kHz
// sines at 48 kHz with the loudness the recommendation expects of each, within 0.1 LU.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "loudness/loudness_meter.h"
#include "signals.h"

namespace brimlet_core_device::loudness {
namespace {

struct Section {
  double seconds;
  double dbfs;
};

struct Case {
  const char* name;
  std::vector<Section> sections;
  bool check_windows;  // steady signal: momentary and short-term read the same
};

TEST(EbuTech3341, MinimumRequirementCasesReadMinus23Lufs) {
  const std::vector<Case> cases = {
      {"case 1", {{20.0, -23.0}}, true},
      {"case 2", {{20.0, -33.0}}, true},
      {"case 3", {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}, false},
      {"case 4", {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}, false},
      {"case 5", {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> signal;
    test::SineWriter sine{48000.0, 1000.0};
    for (const Section& s : c.sections) sine.append(signal, s.seconds, test::db_to_peak(s.dbfs));

    LoudnessMeter meter(48000.0);
    const std::array<std::span<const double>, 2> ch{std::span<const double>(signal),
                                                    std::span<const double>(signal)};
    for (std::size_t pos = 0; pos < signal.size(); pos += 1024) {
      const std::size_t n = std::min<std::size_t>(1024, signal.size() - pos);
      const std::array<std::span<const double>, 2> block{ch[0].subspan(pos, n),
                                                         ch[1].subspan(pos, n)};
      meter.process(block, n, true);
    }
    const double expected = c.sections.size() == 1 ? c.sections[0].dbfs : -23.0;
    ASSERT_EQ(meter.integrated_reading().state, LoudnessState::kLufs);
    EXPECT_NEAR(meter.integrated_reading().value, expected, 0.1);
    if (c.check_windows) {
      EXPECT_NEAR(meter.momentary().value, expected, 0.1);
      EXPECT_NEAR(meter.short_term().value, expected, 0.1);
    }
  }
}

}  // namespace
}  // namespace brimlet_core_device::loudness
