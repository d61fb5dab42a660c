// Every request kind once, on one device, each answered with its own reply type.
#include <gtest/gtest.h>

#include <tuple>

#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "send_request.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using fixtures::outcome;
using fixtures::send_request;

class EveryKindTest : public fixtures::DeviceTest {};

// A payload each kind accepts on a device whose preset file holds "user:1".
template <class Kind>
typename Kind::Payload sample_payload() {
  if constexpr (std::is_same_v<Kind, rq::ApplyPreset>)
    return {"mastering-gentle"};
  else if constexpr (std::is_same_v<Kind, rq::SaveUserPreset>)
    return {"Mine"};
  else if constexpr (std::is_same_v<Kind, rq::OverwriteUserPreset>)
    return {"user:1"};
  else if constexpr (std::is_same_v<Kind, rq::RenameUserPreset>)
    return {"user:1", "Renamed"};
  else if constexpr (std::is_same_v<Kind, rq::DeleteUserPreset>)
    return {"user:1"};
  else if constexpr (std::is_same_v<Kind, rq::SetPhaseMode>)
    return {"minimum_phase"};
  else if constexpr (std::is_same_v<Kind, rq::SetOversampling>)
    return {.mode = "balanced"};
  else if constexpr (std::is_same_v<Kind, rq::SetMonitorMode>)
    return {"delta"};
  else if constexpr (std::is_same_v<Kind, rq::SetLanguageSettings>)
    return {"fr"};
  else
    return {};
}

TEST_F(EveryKindTest, EveryKindIsServedAndAnswersWithItsReplyType) {
  write_data_file("user_presets.json",
                  R"({"schema_version": 2, "presets": [{"id": "user:1", "name": "Seed", "values":
           {"dry_wet": 0.5, "curve": 0.5, "clean_below": 0.5, "ceiling": 0.5}}]})");
  auto built = make_device();
  size_t served = 0;
  std::apply(
      [&](auto... kind) {
        auto one = [&]<class Kind>(Kind) {
          EXPECT_EQ(outcome(send_request<Kind>(built, sample_payload<Kind>())), "ok")
              << Kind::kName;
          ++served;
        };
        (one(kind), ...);
      },
      rq::BrimletRequestKinds{});
  EXPECT_EQ(served, 38u);
  // The support file's folder, the product page and the guide: one argument each.
  const auto launches = built.launcher->launches();
  ASSERT_EQ(launches.size(), 3u);
  for (const auto& launch : launches) {
    EXPECT_EQ(launch.program, "/usr/bin/xdg-open");
    EXPECT_EQ(launch.arguments.size(), 1u);
  }
}

}  // namespace
}  // namespace brimlet_core_device
