/*
 * Pins the parameter table and its conversions: host id to row and back, normalised defaults, the
 * rule for storing values, and the mappings between normalised positions and decibels, gains,
 * percent and bipolar numbers. Ids are resolved to rows first, and the conversions then use the
 * row's own range. Exact comparisons mark results that later code relies on bit for bit; the
 * others allow rounding.
 */
#include "parameters/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "parameters/conversions.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::parameters {
namespace {

TEST(ParameterTable, NormalisedDefaultsInHostIdOrder) {
  // Gains run from -24 to 12 dB, so 0 dB sits at 24 / 36 = 2/3; Clean Below runs from -24 to 0 dB,
  // so -3 dB sits at 21 / 24 = 0.875.
  const double expected[kParamCount] = {2.0 / 3.0, 2.0 / 3.0, 0.0, 1.0, 0.875,
                                        1.0,       0.0,       0.0, 1.0, 0.5};
  for (uint32_t id = 0; id < kParamCount; ++id) {
    auto row = param_index_from_id(id);
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(row.ok()) << id;
    EXPECT_EQ(param_id(*row), id);
    EXPECT_DOUBLE_EQ(default_normalized(*row), expected[id]) << param_name(*row);
  }
}

TEST(ParameterTable, HostIdsMapToRows) {
  struct Case {
    uint32_t id;
    BrimletParamId row;
    std::string_view name;
  };
  const Case cases[] = {
      {0, BrimletParamId::InputGain, "Input Gain"}, {2, BrimletParamId::Bypass, "Bypass"},
      {3, BrimletParamId::DryWet, "Dry/Wet"},       {4, BrimletParamId::CleanBelow, "Clean Below"},
      {9, BrimletParamId::Curve, "Curve"},
  };
  // Both lookups have to agree on the row, since they differ in how they report an error and not
  // in what they find.
  for (const Case& c : cases) {
    auto full = param_index_from_id(c.id);
    auto rt = param_index_from_id_rt(c.id);
    ASSERT_TRUE(full.ok() && rt.ok()) << c.id;
    EXPECT_EQ(*full, c.row);
    EXPECT_EQ(*rt, c.row);
    EXPECT_EQ(param_name(c.row), c.name);
  }
}

TEST(ParameterTable, UnknownIdIsInvalidArgumentInBothForms) {
  auto full = param_index_from_id(10);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().code(), pelvar_error::StatusCode::InvalidArgument);
  EXPECT_EQ(full.error().message(), "Unknown parameter id: 10");

  // Opened after the formatting lookup, whose message may allocate, and read before the other
  // checks, so the count covers the realtime refusal alone.
  test_support::AllocationScope allocations;
  auto rt = param_index_from_id_rt(std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(allocations.count(), 0u);
  ASSERT_FALSE(rt.ok());
  EXPECT_EQ(rt.error().code(), pelvar_error::StatusCode::InvalidArgument);
  EXPECT_EQ(rt.error().message(), "Unknown parameter id");
}

TEST(ParameterTable, StoreNormalizedKeepsEveryCellInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    BrimletParamId row;
    double in;
    double stored;
  };
  // Toggles become 0 or 1 with the threshold at 0.5, and a NaN turns Bypass off. Continuous values
  // are clamped, infinities included, and a value already in range is kept unchanged.
  const Case cases[] = {
      {BrimletParamId::Bypass, 0.5, 1.0},
      {BrimletParamId::Bypass, 0.4999, 0.0},
      {BrimletParamId::Bypass, nan, 0.0},
      {BrimletParamId::SoftClipEnable, 7.0, 1.0},
      {BrimletParamId::DryWet, 1.7, 1.0},
      {BrimletParamId::DryWet, -0.2, 0.0},
      {BrimletParamId::Curve, 0.3, 0.3},
      {BrimletParamId::InputGain, -inf, 0.0},
      // A NaN would poison the audio path: it falls back to the default.
      {BrimletParamId::Curve, nan, 0.5},
      {BrimletParamId::CleanBelow, nan, 0.875},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_normalized(c.row, c.in), c.stored) << variant_name(c.row) << " " << c.in;
  }
}

TEST(ParameterTable, GainMappingIsExactAtUnity) {
  // 0 dB must come out as exactly 1 so that unity gains are skipped, not multiplied.
  EXPECT_EQ(normalized_to_gain(2.0 / 3.0), 1.0);
  // The ends of the range are -24 dB, a gain of about 0.063, and 12 dB, about 3.98. A position of
  // 3.0 is clamped to the upper end.
  EXPECT_DOUBLE_EQ(normalized_to_gain(0.0), std::pow(10.0, -24.0 / 20.0));
  EXPECT_DOUBLE_EQ(normalized_to_gain(1.0), std::pow(10.0, 12.0 / 20.0));
  EXPECT_DOUBLE_EQ(normalized_to_gain(3.0), std::pow(10.0, 12.0 / 20.0));
}

TEST(ParameterTable, PlainConversionsFollowEachRange) {
  // -6 dB on -24..0 dB is 18 / 24 = 0.75, and 50 on -100..100 is 150 / 200 = 0.75. Input beyond a
  // range lands on its end in both directions: position -1 reads as -24 dB, and 150 percent as 1.
  EXPECT_DOUBLE_EQ(decibel_to_normalized(BrimletParamId::CleanBelow, -6.0), 0.75);
  EXPECT_DOUBLE_EQ(decibel_to_normalized(BrimletParamId::InputGain, 0.0), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(normalized_to_decibel(BrimletParamId::OutputGain, 1.0), 12.0);
  EXPECT_DOUBLE_EQ(normalized_to_decibel(BrimletParamId::Ceiling, -1.0), -24.0);
  EXPECT_DOUBLE_EQ(bipolar_to_normalized(BrimletParamId::Curve, 50.0), 0.75);
  EXPECT_DOUBLE_EQ(percent_to_normalized(BrimletParamId::DryWet, 150.0), 1.0);
}

// Asking for a conversion of the wrong kind ends the process, so each call runs in a child process
// whose error output must match. The messages use variant names, hence DryWet and not Dry/Wet.
// GoogleTest runs suites named with the DeathTest ending before the others.
TEST(ParameterTableDeathTest, KindCheckedConversionsStopOnAnotherKind) {
  EXPECT_DEATH(decibel_to_normalized(BrimletParamId::Curve, 0.0),
               "Curve is not a decibel parameter");
  EXPECT_DEATH(bipolar_to_normalized(BrimletParamId::DryWet, 0.0),
               "DryWet is not a bipolar parameter");
  EXPECT_DEATH(percent_to_normalized(BrimletParamId::SoftClipEnable, 0.0),
               "SoftClipEnable is not a percent parameter");
}

}  // namespace
}  // namespace brimlet_core_device::parameters
