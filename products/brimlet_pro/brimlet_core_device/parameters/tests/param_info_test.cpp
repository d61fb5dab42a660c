/*
 * Checks the parameter descriptions handed to the host: ids, names, default values with their
 * texts, kinds and automation roles. One test looks at a single row, the other at the full list,
 * whose position must equal the host id.
 */
#include "parameters/param_info.h"

#include <gtest/gtest.h>

namespace brimlet_core_device::parameters {
namespace {

namespace cdi = core_device_interface;

TEST(ParamInfo, BypassIsTheHostsOffOnBypassChoice) {
  const cdi::DeviceParamInfo info = param_info(BrimletParamId::Bypass);
  EXPECT_EQ(info.id, 2u);
  EXPECT_EQ(info.name, "Bypass");
  EXPECT_EQ(info.default_value_text, "Off");
  EXPECT_EQ(info.default_value, 0.0);
  // The order of the choices matters: Off comes first, matching the default value 0.0.
  EXPECT_EQ(info.kind, cdi::ParamKind(cdi::ChoiceParam{{"Off", "On"}}));
  EXPECT_EQ(info.automation, cdi::ParamAutomation::Bypass);
}

TEST(ParamInfo, ListComesInHostIdOrderWithDefaultTexts) {
  const auto infos = list_param_infos();
  ASSERT_EQ(infos.size(), kParamCount);
  // Indexed by host id, so "Off" at 2 is Bypass and "0" at 9 is Curve.
  const char* texts[] = {"0.0 dB", "0.0 dB", "Off", "100 %", "-3.0 dB",
                         "0.0 dB", "0 %",    "Off", "On",    "0"};
  for (uint32_t id = 0; id < kParamCount; ++id) {
    EXPECT_EQ(infos[id].id, id);
    EXPECT_EQ(infos[id].default_value_text, texts[id]) << id;
    // Host id 2 is Bypass, which has an automation role of its own.
    if (id != 2) {
      EXPECT_EQ(infos[id].automation, cdi::ParamAutomation::Automatable) << id;
    }
  }
  const cdi::DeviceParamInfo& curve = infos[9];
  EXPECT_EQ(curve.name, "Curve");
  EXPECT_EQ(curve.default_value, 0.5);
  EXPECT_EQ(curve.kind, cdi::ParamKind(cdi::NumericParam{}));
  EXPECT_EQ(infos[8].kind, cdi::ParamKind(cdi::ChoiceParam{{"Off", "On"}}));
}

}  // namespace
}  // namespace brimlet_core_device::parameters
