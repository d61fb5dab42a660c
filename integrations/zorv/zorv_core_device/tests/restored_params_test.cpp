#include "zorv_core_device/restored_params.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

namespace zorv_core_device {
namespace {

using core_device_interface::DeviceParamInfo;
using core_device_interface::NumericParam;

TEST(ConfineRestoredParams, DeviceSeesOnlyValuesWithinZeroToOne) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<DeviceParamInfo> infos = {
      {"Gain", "0 dB", NumericParam{}, 0.75, 0},
      {"Mix", "100 %", NumericParam{}, 1.0, 1},
  };
  const struct {
    uint32_t id;
    double stored;
    double seen;
  } cases[] = {
      {0, std::numeric_limits<double>::quiet_NaN(), 0.75},
      {1, std::bit_cast<double>(0xfff0000000000001u), 1.0},  // NaN with the sign set
      {0, kInf, 1.0},
      {0, -kInf, 0.0},
      {0, 1.5, 1.0},
      {0, -0.25, 0.0},
      {0, 0.3, 0.3},
      {0, 1.0, 1.0},
      {7, std::numeric_limits<double>::quiet_NaN(), 0.0},  // not a parameter of the device
      {7, 2.0, 1.0},
  };
  for (const auto& c : cases) {
    std::map<uint32_t, double> params = {{c.id, c.stored}};
    confine_restored_params(params, infos);
    EXPECT_EQ(params.at(c.id), c.seen) << "id " << c.id << " stored " << c.stored;
  }
}

}  // namespace
}  // namespace zorv_core_device
