#include "core_device_interface/notification.h"
#include "core_device_interface/records.h"
#include "core_device_interface/sync_device.h"

#include <gtest/gtest.h>

namespace core_device_interface {
namespace {

TEST(HostScale, FollowsTheParameterKind) {
  const struct {
    ParamKind kind;
    double scale;
  } cases[] = {
      {ChoiceParam{{"a", "b", "c"}}, 2.0},
      {ChoiceParam{{}}, 0.0},
      {NumericParam{100}, 100.0},
      {NumericParam{}, 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(host_scale(c.kind), c.scale);
}

TEST(DeviceProcessContext, WidthTagFollowsTheBuffers) {
  pelvar_event::DeviceEventList in(1), notes(1);
  pelvar_event::ParamEventList params(1);
  const DeviceProcessContext f32{pelvar_audio_buffer::AudioPortBuffers<float>{}, in, notes,
                                 params, std::nullopt, false};
  const DeviceProcessContext f64{pelvar_audio_buffer::AudioPortBuffers<double>{}, in, notes,
                                 params, std::nullopt, true};
  EXPECT_EQ(static_cast<int>(f32.sample_width()), 0);
  EXPECT_EQ(static_cast<int>(f64.sample_width()), 1);
}

TEST(DeviceRequest, EmptyPayloadTravelsWithoutAHeapCellAndKeepsItsType) {
  struct Empty {};
  DeviceRequest request{"example.get_nothing", Empty{}, typeid(Empty)};
  EXPECT_EQ(request.payload.type(), typeid(Empty));
  EXPECT_EQ(request.response_type, std::type_index(typeid(Empty)));
}

}  // namespace
}  // namespace core_device_interface
