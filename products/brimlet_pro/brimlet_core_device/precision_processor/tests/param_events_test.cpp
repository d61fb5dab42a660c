#include <gtest/gtest.h>

#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using pelvar_event::ParamEvent;
using pelvar_event::ParamEventKind;

// Flushes store every valid entry with the storing rule of every writer, skip other kinds, and
// answer the first unknown id only after the rest was stored.
TEST(ApplyParamEvents, StoresValidEntriesAndReportsUnknownIds) {
  ProcessorRig rig;
  pelvar_event::ParamEventList list(16);
  const ParamEvent entries[] = {
      {ParamEventKind::Value, 3, 1.7, 0},       // Dry/Wet clamps to 1
      {ParamEventKind::Value, 12, 0.3, 0},      // unknown
      {ParamEventKind::Value, 2, 0.5, 0},       // Bypass toggle: 0.5 is on
      {ParamEventKind::Value, 7, 0.4999, 0},    // Inflate Enable: just below is off
      {ParamEventKind::Modulation, 6, 0.9, 0},  // not a value: skipped
      {ParamEventKind::Value, 99, 0.3, 0},      // unknown, not the first
      {ParamEventKind::Value, 5, 0.25, 0},      // Ceiling stored after the errors
  };
  for (const ParamEvent& e : entries) ASSERT_TRUE(list.push(e));
  rig.controls->store(BrimletParamId::DryWet, 0.2);
  rig.controls->store(BrimletParamId::InflateEnable, 1.0);
  auto result = rig.processor->apply_param_events(list);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code(), pelvar_error::StatusCode::InvalidArgument);
  EXPECT_EQ(result.error().message(), "Unknown parameter id");
  EXPECT_EQ(rig.controls->load(BrimletParamId::DryWet), 1.0);
  EXPECT_EQ(rig.controls->load(BrimletParamId::Bypass), 1.0);
  EXPECT_EQ(rig.controls->load(BrimletParamId::InflateEnable), 0.0);
  EXPECT_EQ(rig.controls->load(BrimletParamId::Inflate), 0.0);
  EXPECT_EQ(rig.controls->load(BrimletParamId::Ceiling), 0.25);

  pelvar_event::ParamEventList valid(4);
  ASSERT_TRUE(valid.push({ParamEventKind::Value, 0, 0.5, 0}));
  auto ok = rig.processor->apply_param_events(valid);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 0);
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
