/*
 * Pins the exact text of the device's saved records, what the readers accept beyond it, and how
 * failures are worded. The writers give compact JSON, the record readers turn text into a value or
 * a `json::Error`, and the property readers look a record up by its key among the custom
 * properties. For an absent key that last layer answers a default, or no value for the state
 * metadata; for a broken record it puts a DATA_LOSS code and a phrase naming the state before the
 * reader's words.
 */
#include "brimlet_core_device/state_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "outcome.h"

namespace brimlet_core_device {
namespace {

using fixtures::outcome;

TEST(StateRecordsTest, WritesCompactRecordsWithFixedBytes) {
  // Puts the hard cases in one record: characters that need escaping, a two-byte UTF-8 letter
  // written as it is, a fraction printed as 0.6666666666666666, an infinity that becomes null, and
  // 1e-6 in exponent form.
  presets::ActivePresetPersistentState odd = presets::ActivePresetPersistentState::default_state();
  odd.preset_id = "user:1";
  odd.name = "Tab\t\"Q\" \xC3\xA9";
  odd.values.curve = 2.0 / 3.0;
  odd.values.inflate = std::numeric_limits<double>::infinity();
  odd.values.ceiling = 1e-6;

  struct Case {
    std::string written, expected;
  };
  // The oversampling struct and its saved text order their fields differently: the initialisers
  // give the strict ceiling before the adaa flag, the text has adaa_enabled first. The written
  // order matters to the array form too, which is read by position. The meter scale is a bare JSON
  // string, not an object.
  const Case cases[] = {
      {write_record(BrimletPersistentStateMeta{}), R"({"device_schema_version":4})"},
      {write_record(PhaseModePersistentState{"minimum_phase"}), R"({"value":"minimum_phase"})"},
      {write_record(OversamplingPersistentState{2, 8, 8, StrictCeiling::Limiter, true}),
       R"({"mode":2,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"limiter"})"},
      {write_record(OversamplingPersistentState{0, 64, 12, StrictCeiling::HardClip, false}),
       R"({"mode":0,"custom_factor":64,"filter_order":12,"adaa_enabled":false,"strict_ceiling":"hard_clip"})"},
      {write_meter_scale(settings::BrimletMeterScale::Lufs), R"("lufs")"},
      {write_meter_scale(settings::BrimletMeterScale::Dbfs), R"("dbfs")"},
      {write_record(ClipBoundsLinkPersistentState{true}), R"({"linked":true})"},
      {write_record(presets::ActivePresetPersistentState::default_state()),
       R"({"preset_id":"initial-state","name":"Default Preset","values":{"dry_wet":1.0,"soft_clip_enable":1.0,"curve":0.5,"clean_below":0.875,"ceiling":1.0,"inflate":0.0,"inflate_enable":0.0}})"},
      {write_record(odd),
       "{\"preset_id\":\"user:1\",\"name\":\"Tab\\t\\\"Q\\\" \xC3\xA9\",\"values\":{\"dry_wet\":1.0,"
       "\"soft_clip_enable\":1.0,\"curve\":0.6666666666666666,\"clean_below\":0.875,"
       "\"ceiling\":1e-6,\"inflate\":null,\"inflate_enable\":0.0}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(StateRecordsTest, ReadsObjectAndArrayFormsAndOlderStrictCeilings) {
  EXPECT_EQ(*read_phase_mode_record(R"( {"value":"minimum_phase","extra":[1,2]} )"),
            PhaseModePersistentState{"minimum_phase"});
  EXPECT_EQ(*read_phase_mode_record(R"(["minimum_phase"])"),
            PhaseModePersistentState{"minimum_phase"});
  // The text is checked only when it is applied.
  EXPECT_EQ(read_phase_mode_record(R"({"value":"Sideways"})")->value, "Sideways");
  // Version 3 is read although a default record writes 4; the reader hands the number over without
  // judging it.
  EXPECT_EQ(*read_state_meta_record(R"({"device_schema_version":3})"),
            BrimletPersistentStateMeta{3});
  EXPECT_EQ(*read_clip_bounds_link_record(R"({"linked":false})"), ClipBoundsLinkPersistentState{});
  // A variant may also come as an object with the variant as key and null as value, beside the
  // bare string that the writer produces.
  EXPECT_EQ(*read_meter_scale_record(R"({"lufs":null})"), settings::BrimletMeterScale::Lufs);

  struct Case {
    // Raw JSON spliced into the record below, so string values carry their own quotes and booleans
    // do not.
    std::string_view strict_ceiling;
    StrictCeiling expected;
  };
  // Booleans are understood as well as names: true means a hard clip and false means off.
  const Case cases[] = {{"true", StrictCeiling::HardClip},
                        {"false", StrictCeiling::Off},
                        {R"("hard_clip")", StrictCeiling::HardClip},
                        {R"("limiter")", StrictCeiling::Limiter}};
  for (const auto& c : cases) {
    const std::string bytes = std::string(R"({"mode":3,"custom_factor":256,"filter_order":7,)") +
                              R"("adaa_enabled":false,"strict_ceiling":)" +
                              std::string(c.strict_ceiling) + "}";
    auto record = read_oversampling_record(bytes);
    ASSERT_TRUE(record.ok()) << bytes << ": " << record.error().message();
    // Numbers come back unchecked; the loader maps and checks them.
    EXPECT_EQ(*record, (OversamplingPersistentState{3, 256, 7, c.expected, false}));
  }
  // Array elements fill the fields in written order: mode 1, custom_factor 8, filter_order 8,
  // adaa_enabled true, strict_ceiling limiter.
  EXPECT_EQ(*read_oversampling_record(R"([1,8,8,true,"limiter"])"), kPersistedDefaultOversampling);
}

TEST(StateRecordsTest, RefusesMalformedRecordsWithTheReadersWords) {
  struct Case {
    base::Status<json::Error> result;
    std::string_view message_start;
  };
  // Drops the record and keeps only success or the error, so results of readers with different
  // record types fit in one table.
  auto status = [](auto r) -> base::Status<json::Error> {
    if (r.ok()) return base::Unit{};
    return base::err(std::move(r).error());
  };
  // Case matters in names (Limiter, LUFS), a number does not pass for a boolean, and a negative
  // number is refused for an unsigned field. A strict_ceiling of 2 is neither boolean nor text, so
  // no accepted form matches it.
  Case cases[] = {
      {status(read_phase_mode_record(R"({"value":"a","value":"b"})")), "duplicate field `value`"},
      {status(read_phase_mode_record("[]")),
       "invalid length 0, expected struct PhaseModePersistentState with 1 element"},
      {status(read_phase_mode_record(R"("minimum_phase")")), "invalid type: string"},
      {status(read_phase_mode_record(R"({"value":"minimum_phase"} x)")), "trailing characters"},
      {status(read_oversampling_record(
           R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})")),
       "missing field `strict_ceiling`"},
      {status(read_oversampling_record(R"([1,8,8])")),
       "invalid length 3, expected struct OversamplingPersistentState with 5 elements"},
      {status(read_oversampling_record(
           R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"Limiter"})")),
       "unknown strict ceiling mode: Limiter"},
      {status(read_oversampling_record(
           R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":2})")),
       "data did not match any variant of untagged enum Stored"},
      {status(read_oversampling_record(
           R"({"mode":-1,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"off"})")),
       "invalid value: integer `-1`, expected u32"},
      {status(read_state_meta_record(R"({"device_schema_version":-1})")), "invalid value"},
      {status(read_state_meta_record("7")), "invalid type: integer `7`, expected struct BrimletPersistentStateMeta"},
      {status(read_clip_bounds_link_record(R"({"linked":1})")), "invalid type: integer `1`"},
      {status(read_meter_scale_record(R"("LUFS")")), "unknown variant `LUFS`"},
      // An infinity would be saved back as null, which no later load reads.
      {status(read_active_preset_record(
           R"({"preset_id":"x","name":"y","values":{"dry_wet":1,"curve":1e999,"clean_below":1,"ceiling":1}})")),
       "invalid value: floating point `inf`, expected a finite number"},
  };
  for (const auto& c : cases) {
    // Stops here when a record was accepted, because the next check reads an error that would not
    // exist.
    ASSERT_FALSE(c.result.ok()) << c.message_start;
    EXPECT_TRUE(c.result.error().message().starts_with(c.message_start))
        << c.result.error().message();
  }
}

TEST(StateRecordsTest, PropertiesStandForTheirDefaultsWhenAbsent) {
  const CustomProperties none;
  EXPECT_EQ(*read_phase_mode_property(none), PhaseModePersistentState{"linear_phase"});
  EXPECT_EQ(*read_oversampling_property(none), kPersistedDefaultOversampling);
  EXPECT_EQ(*read_clip_bounds_link_property(none), ClipBoundsLinkPersistentState{false});
  EXPECT_EQ(*read_active_preset_property(none),
            presets::ActivePresetPersistentState::default_state());
  // Metadata has no default: the read succeeds but holds no value, so a caller can tell an absent
  // record from any version number.
  EXPECT_FALSE(read_state_meta(none)->has_value());

  auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  // A key that is present but unreadable is an error and does not fall back to the default. Even a
  // JSON null counts as present, as the oversampling entry shows.
  const CustomProperties broken = {
      {"brimlet.state-meta", bytes("{}")},
      {"brimlet.phase-mode", bytes("[]")},
      {"brimlet.oversampling", bytes("null")},
      {"brimlet.clip-bounds-link", bytes("{")},
      {"brimlet.active-preset", bytes(R"({"preset_id":"x","name":"y"})")},
  };
  struct Case {
    std::string got;
    std::string_view expected_start;
  };
  const Case cases[] = {
      {outcome(read_state_meta(broken)),
       "DATA_LOSS: Failed to restore Brimlet state metadata: missing field `device_schema_version`"},
      {outcome(read_phase_mode_property(broken)),
       "DATA_LOSS: Failed to restore phase mode: invalid length 0"},
      {outcome(read_oversampling_property(broken)),
       "DATA_LOSS: Failed to restore oversampling settings: invalid type: unit value"},
      {outcome(read_clip_bounds_link_property(broken)), "DATA_LOSS: Failed to restore clip bounds link: "},
      {outcome(read_active_preset_property(broken)),
       "DATA_LOSS: Failed to restore active preset state: missing field `values`"},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.got.starts_with(c.expected_start)) << c.got;
}

}  // namespace
}  // namespace brimlet_core_device
