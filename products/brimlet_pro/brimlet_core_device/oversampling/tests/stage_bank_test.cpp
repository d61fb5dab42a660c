/*
 * Compares StageBank with a second route to the same result: a freshly built bank, the other
 * channel layout, another block length, the other sample width or a delayed copy of the input. A
 * bank carries filter and delay history from one call to the next, so most tests feed a sine whose
 * offset advances by the block length, and compared banks must receive the same blocks in the same
 * order. Routes that differ only in how the work is split must match exactly; tolerances appear
 * where filtering or float rounding makes exactness impossible. Settings supplies the per-frame
 * shaping values, and LatencyAlignedBypass reads the bank to delay the dry signal.
 */
#include "oversampling/stage_bank.h"

#include <gtest/gtest.h>

#include "bank_fixture.h"
#include "oversampling/latency_aligned_bypass.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::oversampling {
namespace {

using pelvar_error::StatusCode;
using testing_support::Settings;
using testing_support::sine;

// Other settings take effect at once and start the bank over from silence, as a bank built
// for them would run: filters, alignment delay and residual path cleared. Repeats, and
// unsupported values that normalise to the active settings, change nothing.
TEST(StageBank, OtherSettingsStartOverFromSilence) {
  Settings<double> s(128);
  const ShapingInput<double> shaping = s.input(ShapingMode::Adaa);
  // Output and residual are joined into one vector, so a single comparison covers both. Without a
  // residual path the second half stays at zero, which keeps the length at 256 and still compares
  // cleanly.
  const auto run = [&](StageBank<double>& bank, std::size_t block) {
    // The offset makes successive blocks one continuous sine: block 3 starts at sample 384, where
    // block 2 ended. A phase jump would hide whether the bank kept its history.
    const auto in = sine<double>(128, 1.3, 0.013, block * 128);
    std::vector<double> out(128), residual(128);
    std::optional<std::span<double>> r;
    // Availability is asked on each call because it changes with the configuration; the 64x
    // minimum-phase setting below has none, while the linear-phase 2x one does.
    if (bank.residual_available()) r = std::span<double>(residual);
    EXPECT_TRUE(bank.process(0, in, std::span<double>(out), shaping, r).ok());
    out.insert(out.end(), residual.begin(), residual.end());
    return out;
  };
  // Three blocks at 16x fill the filters and delays, so there is old history that the switch to 4x
  // has to discard.
  StageBank<double> bank(128, 16, 8, true, false);
  bank.with_residual();
  for (std::size_t block = 0; block < 3; ++block) run(bank, block);

  // A repeat, and 3 and 7 (read as 4 and 8), continue the signal of a bank left alone.
  StageBank<double> alone(128, 4, 8, true, false);
  // This bank first hears block 3, so it starts from silence exactly where the other bank has just
  // been switched.
  alone.with_residual();
  ASSERT_TRUE(bank.configure(128, 4, 8, true, false).ok());
  for (std::size_t block = 3; block < 6; ++block) {
    // Blocks 3 and 5 ask for 3 and 7, block 4 for 4 and 8. The untouched bank carries history from
    // block to block, so a restart caused by any of these requests would show up as a mismatch in
    // that block.
    ASSERT_TRUE(bank.configure(128, block % 2 ? 3 : 4, block % 2 ? 7 : 8, true, false).ok());
    EXPECT_EQ(bank.active(), (OversamplingConfig{4, 8, true, false}));
    EXPECT_EQ(run(bank, block), run(alone, block)) << block;
  }
  // Another configuration, or a restart of this one: as a bank built for it.
  for (const OversamplingConfig config :
       {OversamplingConfig{64, 12, true, true}, OversamplingConfig{2, 8, false, false}}) {
    ASSERT_TRUE(
        bank.configure(128, config.factor, config.filter_order, config.adaa, config.minimum_phase)
            .ok());
    EXPECT_EQ(bank.active(), config);
    StageBank<double> fresh(128, config.factor, config.filter_order, config.adaa,
                            config.minimum_phase);
    // The first bank had its residual path added once, before all the switches. The new bank needs
    // it too, or the halves holding the residual would differ at 2x.
    fresh.with_residual();
    EXPECT_EQ(run(bank, 6), run(fresh, 6));
    // Restarting with the active settings must clear history, unlike a repeated configure. Block 7
    // is compared with a bank that never heard block 6, so any leftover tail from block 6 breaks
    // the equality.
    bank.restart(config);
    StageBank<double> again(128, config.factor, config.filter_order, config.adaa,
                            config.minimum_phase);
    again.with_residual();
    EXPECT_EQ(run(bank, 7), run(again, 7));
  }
}

// Pins both the status code and the exact message of each refusal. The bank is sized for 32
// frames, so 33 is the smallest block that is too long and 31 the longest settings that are too
// short.
TEST(StageBank, ErrorTable) {
  StageBank<float> bank(32, 4, 8, false, false);
  bank.with_residual();
  Settings<float> s(32);
  std::vector<float> in(32, 0.1f), out(32), big(33, 0.1f), big_out(33);
  // A failed ASSERT returns from this lambda only. That keeps error() from being read on a
  // successful result, while the remaining cases in the test still run.
  auto expect_error = [](const auto& result, StatusCode code, std::string_view message) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), code);
    EXPECT_EQ(result.error().message(), message);
  };
  constexpr std::string_view kTooLong = "oversampling block exceeds the preallocated maximum size";
  // The request also changes the factor from 4 to 16, so the check that follows can tell a clean
  // refusal from one that applied the settings before testing the size.
  expect_error(bank.configure(33, 16, 8, false, false), StatusCode::ResourceExhausted, kTooLong);
  EXPECT_EQ(bank.active().factor, 4u);  // a refused request changes nothing

  const auto plain = s.input(ShapingMode::Plain);
  // Channels are indexed 0 and 1, so 2 is the first index out of range; the block and settings are
  // valid, leaving the channel as the sole cause.
  expect_error(bank.process(2, in, std::span<float>(out), plain, std::nullopt),
               StatusCode::Internal, "unsupported channel count");
  expect_error(bank.process(0, big, std::span<float>(big_out), plain, std::nullopt),
               StatusCode::ResourceExhausted, kTooLong);
  Settings<float> short_settings(31);
  // The inflator settings keep their full 32 entries, so the error must come from the clip curve.
  ShapingInput<float> short_clip{short_settings.clip, s.inflator, ShapingMode::Adaa};
  expect_error(bank.process(0, in, std::span<float>(out), short_clip, std::nullopt),
               StatusCode::Internal, "clip curve settings are shorter than the audio block");
  ShapingInput<float> short_infl{s.clip, short_settings.inflator, ShapingMode::Plain};
  expect_error(bank.process(0, in, std::span<float>(out), short_infl, std::nullopt),
               StatusCode::Internal, "inflator settings are shorter than the audio block");
  // Clip delta uses no inflator, so that span is left empty here. The message expected is the one
  // specific to this mode and not the general clip curve one.
  ShapingInput<float> short_delta{short_settings.clip, {}, ShapingMode::ClipDelta};
  expect_error(bank.process(0, in, std::span<float>(out), short_delta, std::nullopt),
               StatusCode::Internal, "clip delta settings are shorter than the audio block");

  // Filter-only needs no settings; an empty block reports nothing and touches nothing.
  EXPECT_TRUE(bank.process_filter_only(1, in, out).ok());
  auto empty = bank.process(0, std::span<const float>(), std::span<float>(), plain, std::nullopt);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, ShapingReport{});
}

// A residual needs four things together: the residual path, a factor above 1, linear phase and a
// span as long as the block. The first case has them all and each later case removes one. Without
// them process_residual fails, whereas process_with_residual still succeeds and fills the residual
// span with zeros.
TEST(StageBank, ResidualAvailability) {
  constexpr std::string_view kUnavailable = "residual output is unavailable for this configuration";
  Settings<double> s(16);
  std::vector<double> in = sine<double>(16, 1.3, 0.01), out(16), r(16, 5.0), short_r(15, 5.0);
  struct Case {
    bool residual_path;
    uint32_t factor;
    bool minimum_phase;
    bool short_block;
    bool available;
  };
  for (Case c : {Case{true, 4, false, false, true}, Case{false, 4, false, false, false},
                 Case{true, 1, false, false, false}, Case{true, 4, true, false, false},
                 Case{true, 4, false, true, false}}) {
    StageBank<double> bank(16, c.factor, 8, false, c.minimum_phase);
    if (c.residual_path) bank.with_residual();
    std::vector<double>& res = c.short_block ? short_r : r;
    // The buffers are shared by the cases, so each case restores the nonzero fill. Otherwise zeros
    // left by an earlier case could pass for zeros written by this one.
    std::fill(res.begin(), res.end(), 5.0);
    auto only = bank.process_residual(0, in, res, s.clip, s.inflator);
    EXPECT_EQ(only.ok(), c.available);
    if (!only.ok()) {
      EXPECT_EQ(only.error().code(), StatusCode::Internal);
      EXPECT_EQ(only.error().message(), kUnavailable);
    }
    // Runs on the other channel, so it does not continue the history of the residual-only call
    // above.
    auto both = bank.process_with_residual(1, in, out, res, s.clip, s.inflator);
    ASSERT_TRUE(both.ok());
    if (!c.available) {
      // The short span has 15 entries for a 16-frame block, and all 15 must be zeroed without an
      // error.
      EXPECT_EQ(res, std::vector<double>(res.size(), 0.0));
    }
  }
}

// At 4x linear phase, inflator off, below the knee: the residual is exactly zero, so the wet
// signal of the residual form is the delayed input bit for bit.
TEST(StageBank, ResidualIsExactlyZeroBelowTheKnee) {
  for (bool adaa : {false, true}) {
    StageBank<float> bank(128, 4, 8, adaa, false);
    bank.with_residual();
    LatencyAlignedBypass<float> bypass;
    Settings<float> s(128);
    const ShapingInput<float> shaping = s.input(adaa ? ShapingMode::Adaa : ShapingMode::Plain);
    for (int block = 0; block < 6; ++block) {
      ASSERT_TRUE(bank.configure(128, 4, 8, adaa, false).ok());
      const auto in = sine<float>(128, 0.55, 0.02, block * 128);
      // The residual starts at 1.0, so a call that skipped writing it would fail the zero check.
      std::vector<float> residual(128, 1.0f), delayed(128), wet(128);
      // No output span is passed: this asks for the residual alone, and the bank must still report
      // its clip activity.
      auto report = bank.process(0, in, std::nullopt, shaping, std::span<float>(residual));
      ASSERT_TRUE(report.ok());
      EXPECT_EQ(report->activity, ClipActivity::None);
      bypass.process(bank, 0, in, delayed);
      for (std::size_t i = 0; i < 128; ++i) {
        ASSERT_EQ(residual[i], 0.0f) << adaa << " " << block << " " << i;
        // Taking the delayed sample directly keeps its bits; adding zero would turn -0.0f into
        // +0.0f.
        wet[i] = residual[i] == 0.0f ? delayed[i] : delayed[i] + residual[i];
      }
      EXPECT_EQ(wet, delayed);
    }
  }
}

TEST(StageBank, AdaaAt1xPassesUnshapedSamplesExactly) {
  StageBank<double> bank(64, 1, 8, true, false);
  Settings<double> s(64);
  auto in = sine<double>(64, 0.5, 0.013);
  in[20] = 1.7;  // one clipped sample changes its neighbourhood only
  std::vector<double> out(64);
  ASSERT_TRUE(bank.configure(64, 1, 8, true, false).ok());
  ASSERT_TRUE(bank.process(0, in, std::span<double>(out), s.input(ShapingMode::Adaa), std::nullopt).ok());
  for (std::size_t i = 0; i < 64; ++i) {
    // Sample 20 is the clipped one, and 21 changes as well because the shaper also looks at the
    // previous input: its step starts from 1.7. From 22 on, both inputs of the step are below the
    // knee again. Comparing equal indices also requires that 1x adds no delay.
    if (i == 20 || i == 21) {
      EXPECT_LT(out[i], in[i]) << i;
    } else {
      EXPECT_EQ(out[i], in[i]) << i;
    }
  }
}

// Both channels in one call shape and filter exactly as one call per channel, in every phase
// mode, shaping mode and instruction set; an absent channel leaves the other as it would be.
TEST(StageBank, BothChannelsInOneCallGiveWhatOneCallEachGives) {
  constexpr std::size_t kN = 200;
  Settings<float> s(kN);
  // Covers shaping with both settings, an input with no settings at all, and clip delta with the
  // clip curve alone.
  const ShapingInput<float> modes[] = {s.input(ShapingMode::Adaa), ShapingInput<float>{},
                                       ShapingInput<float>{s.clip, {}, ShapingMode::ClipDelta}};
  for (quorvane_simd::InstructionSet set : quorvane_simd::supported_instruction_sets()) {
    for (bool minimum_phase : {false, true}) {
      for (const ShapingInput<float>& shaping : modes) {
        for (bool right_present : {true, false}) {
          SCOPED_TRACE(testing::Message()
                       << quorvane_simd::instruction_set_name(set) << " " << minimum_phase << " "
                       << int(shaping.mode) << " " << right_present);
          StageBank<float> alone(kN, 16, 8, true, minimum_phase, set);
          StageBank<float> together(kN, 16, 8, true, minimum_phase, set);
          alone.with_residual();
          together.with_residual();
          for (int block = 0; block < 3; ++block) {
            ASSERT_TRUE(alone.configure(kN, 16, 8, true, minimum_phase).ok());
            ASSERT_TRUE(together.configure(kN, 16, 8, true, minimum_phase).ok());
            // The channels differ in level and frequency, so swapped channels or history leaking
            // between them cannot cancel out.
            const std::array<std::vector<float>, 2> in{sine<float>(kN, 1.3, 0.011, block * kN),
                                                       sine<float>(kN, 0.9, 0.017, block * kN)};
            std::array<std::vector<float>, 2> out, res, both_out, both_res;
            std::array<std::optional<BankChannel<float>>, 2> io;
            std::array<ShapingReport, 2> reports;
            for (std::size_t c = 0; c < 2; ++c) {
              // All buffers get the same 0.5 fill. What neither route should write, such as the
              // absent right channel or a residual not asked for, must therefore still hold 0.5 on
              // both sides.
              out[c] = res[c] = both_out[c] = both_res[c] = std::vector<float>(kN, 0.5f);
              // Leaves io[1] empty and reports[1] at its default, so the combined call must return
              // a default report for a missing channel.
              if (c == 1 && !right_present) continue;
              const bool residual = !minimum_phase && shaping.mode == ShapingMode::Adaa;
              std::optional<std::span<float>> r;
              if (residual) r = std::span<float>(res[c]);
              auto report = alone.process(c, in[c], std::span<float>(out[c]), shaping, r);
              ASSERT_TRUE(report.ok());
              reports[c] = *report;
              // The same optional is pointed at the combined call's own buffer; the separate call
              // has already finished with the first one.
              if (residual) r = std::span<float>(both_res[c]);
              io[c] = BankChannel<float>{in[c], std::span<float>(both_out[c]), r};
            }
            auto both = together.process_channels(io, shaping);
            ASSERT_TRUE(both.ok());
            EXPECT_EQ(*both, reports);
            EXPECT_EQ(both_out, out);
            EXPECT_EQ(both_res, res);
          }
        }
      }
    }
  }
}

// Every path of the bank lines up with the latency the device reports: the filter-only bank's
// output matches the latency-aligned bypass of the same input.
TEST(StageBank, FilterOnlyOutputLinesUpWithTheReportedLatency) {
  for (uint32_t factor : {1u, 2u, 4u, 8u, 16u, 32u, 64u}) {
    StageBank<double> bank(256, factor, 8, false, false);
    LatencyAlignedBypass<double> bypass;
    double worst = 0.0;
    for (int block = 0; block < 8; ++block) {
      ASSERT_TRUE(bank.configure(256, factor, 8, false, false).ok());
      // A 1 kHz tone at 48 kHz has 48 samples per cycle. At level 0.8, being one sample out of
      // line would give differences near 0.1, far above the 1e-4 limit below, so the limit catches
      // any whole-sample latency error.
      const auto in = sine<double>(256, 0.8, 1000.0 / 48000.0, block * 256);
      std::vector<double> filtered(256), delayed(256);
      ASSERT_TRUE(bank.process_filter_only(0, in, filtered).ok());
      bypass.process(bank, 0, in, delayed);
      // The first 512 samples are processed but not judged: the sine starts abruptly from silence,
      // and the filters smear that onset while the plain delay does not.
      if (block < 2) continue;
      for (std::size_t i = 0; i < 256; ++i) worst = std::max(worst, std::abs(filtered[i] - delayed[i]));
    }
    EXPECT_LT(worst, 1e-4) << factor;
  }
}

TEST(StageBank, MigrationContinuesTheSignalInTheOtherWidth) {
  for (bool minimum_phase : {false, true}) {
    StageBank<double> wide(128, 16, 10, true, minimum_phase);
    StageBank<float> narrow(128, 16, 10, true, minimum_phase);
    wide.with_residual();
    narrow.with_residual();
    Settings<double> sd(128, 0.4);
    Settings<float> sf(128, 0.4);
    std::vector<double> out_d(128);
    std::vector<float> out_f(128);
    for (int block = 0; block < 3; ++block) {
      ASSERT_TRUE(wide.configure(128, 16, 10, true, minimum_phase).ok());
      const auto in = sine<double>(128, 1.2, 0.01, block * 128);
      ASSERT_TRUE(wide.process(0, in, std::span<double>(out_d), sd.input(ShapingMode::Adaa), std::nullopt).ok());
    }
    // The settings travel too.
    ASSERT_TRUE(wide.configure(128, 16, 10, false, minimum_phase).ok());
    // Turning ADAA off has just restarted the wide bank, so this block is the history that has to
    // be carried over.
    ASSERT_TRUE(wide.process(0, sine<double>(128, 1.2, 0.01, 3 * 128), std::span<double>(out_d),
                             sd.input(ShapingMode::Adaa), std::nullopt).ok());
    narrow.migrate_from(wide);
    // The narrow bank was built with ADAA on, so equality here means it adopted the wide bank's
    // settings.
    EXPECT_EQ(narrow.active(), wide.active());
    // The ADAA caches only hold values the kernels can recompute, so the double bank, which
    // now has the float bank's empty ones, still gives the reference output.
    ASSERT_TRUE(wide.configure(128, 16, 10, false, minimum_phase).ok());
    // Repeats the settings that just arrived, so it must leave the migrated history alone. A
    // restart here would make block 4 begin from silence and miss the tolerance.
    ASSERT_TRUE(narrow.configure(128, 16, 10, false, minimum_phase).ok());
    const auto in = sine<double>(128, 1.2, 0.01, 4 * 128);
    const std::vector<float> in_f(in.begin(), in.end());
    ASSERT_TRUE(wide.process(0, in, std::span<double>(out_d), sd.input(ShapingMode::Adaa), std::nullopt).ok());
    ASSERT_TRUE(narrow.process(0, in_f, std::span<float>(out_f), sf.input(ShapingMode::Adaa), std::nullopt).ok());
    for (std::size_t i = 0; i < 128; ++i) {
      // The two banks compute in different precision and the input is rounded to float, so a small
      // tolerance replaces exact equality. Lost filter history would exceed it by far.
      ASSERT_NEAR(out_f[i], out_d[i], 2e-5) << minimum_phase << " " << i;
    }
  }
}

// A block many pieces long runs through the bank's bounded work buffers and gives, sample for
// sample, the output and the residual of the same signal fed in short blocks (which the bank
// runs whole), with the activity of the loudest short block, in every shaping mode.
TEST(StageBank, LongBlocksGiveWhatShortBlocksGive) {
  constexpr std::size_t kLong = 4096;
  constexpr std::size_t kShort = 64;
  const ShapingMode modes[] = {ShapingMode::Adaa, ShapingMode::Plain, ShapingMode::ClipDelta,
                               ShapingMode::FilterOnly};
  for (uint32_t factor : {1u, 4u, 64u}) {
    for (bool minimum_phase : {false, true}) {
      for (ShapingMode mode : modes) {
        SCOPED_TRACE(testing::Message()
                     << factor << "x minimum phase " << minimum_phase << " mode " << int(mode));
        StageBank<double> long_bank(kLong, factor, 8, true, minimum_phase);
        // Built with the long capacity as well, so the banks differ only in the block length they
        // are later given.
        StageBank<double> short_bank(kLong, factor, 8, true, minimum_phase);
        long_bank.with_residual();
        short_bank.with_residual();
        Settings<double> s(kLong, mode == ShapingMode::Plain ? 0.5 : 0.0);
        const ShapingInput<double> shaping = s.input(mode);
        const bool residual = long_bank.residual_available();
        std::array<std::vector<double>, 2> in, long_out, long_res, short_out, short_res;
        std::array<std::optional<BankChannel<double>>, 2> io;
        for (std::size_t c = 0; c < 2; ++c) {
          in[c] = sine<double>(kLong, 1.2 + 0.3 * double(c), 0.003 + 0.002 * double(c));
          // Where the configuration has no residual, neither route receives a span, and both
          // residual buffers stay at zero and compare equal.
          long_out[c] = long_res[c] = short_out[c] = short_res[c] = std::vector<double>(kLong, 0.0);
          std::optional<std::span<double>> r;
          if (residual) r = std::span<double>(long_res[c]);
          io[c] = BankChannel<double>{in[c], std::span<double>(long_out[c]), r};
        }
        ASSERT_TRUE(long_bank.configure(kLong, factor, 8, true, minimum_phase).ok());
        auto long_reports = long_bank.process_channels(io, shaping);
        ASSERT_TRUE(long_reports.ok());

        std::array<ClipActivity, 2> loudest{};
        for (std::size_t pos = 0; pos < kLong; pos += kShort) {
          // The shorter block length is not part of the active configuration, so this call must
          // not restart the bank; doing so would cut the signal at each of the 64 joins.
          ASSERT_TRUE(short_bank.configure(kShort, factor, 8, true, minimum_phase).ok());
          // Settings are per frame, so they are cut to the same window as the audio: the piece at
          // position 64 takes entries 64 to 127.
          const ShapingInput<double> part{shaping.clip_curve.subspan(pos, kShort),
                                          shaping.inflator.subspan(pos, kShort), shaping.mode};
          for (std::size_t c = 0; c < 2; ++c) {
            std::optional<std::span<double>> r;
            if (residual) r = std::span<double>(short_res[c]).subspan(pos, kShort);
            io[c] = BankChannel<double>{std::span<const double>(in[c]).subspan(pos, kShort),
                                        std::span<double>(short_out[c]).subspan(pos, kShort), r};
          }
          auto reports = short_bank.process_channels(io, part);
          ASSERT_TRUE(reports.ok());
          for (std::size_t c = 0; c < 2; ++c)
            loudest[c] = std::max(loudest[c], (*reports)[c].activity);
        }
        EXPECT_EQ(long_out, short_out);
        EXPECT_EQ(long_res, short_res);
        // The loudest value was gathered with std::max, which relies on ClipActivity values rising
        // with the strength of clipping. A long block must combine the activity of its internal
        // pieces in the same way.
        for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ((*long_reports)[c].activity, loudest[c]);
      }
    }
  }
}

// Banks that share work buffers and run one after another, in long blocks that need several
// pieces, give what banks with buffers of their own give.
TEST(StageBank, BanksSharingWorkBuffersGiveWhatBanksWithTheirOwnGive) {
  constexpr std::size_t kN = 300;
  Settings<float> s(kN);
  // One set of buffers, sized for the full block, is handed to each bank in the sharing list
  // below.
  const auto shared = make_bank_work<float>(kN);
  const OversamplingConfig configs[] = {
      {64, 8, true, false}, {16, 10, true, true}, {4, 8, false, false}};
  std::vector<StageBank<float>> sharing, own;
  for (const OversamplingConfig& c : configs) {
    sharing.emplace_back(kN, c.factor, c.filter_order, c.adaa, c.minimum_phase,
                         quorvane_simd::detected_instruction_set(), shared);
    own.emplace_back(kN, c.factor, c.filter_order, c.adaa, c.minimum_phase);
  }
  for (std::size_t block = 0; block < 3; ++block) {
    const auto in = sine<float>(kN, 1.3, 0.007, block * kN);
    // The banks take turns within each block, so the other two overwrite the shared buffers before
    // a bank runs again. Anything a bank needs later must live in its own state; history left in
    // the buffers would break the match from the second block on.
    for (std::size_t b = 0; b < std::size(configs); ++b) {
      std::vector<float> a(kN), o(kN);
      ASSERT_TRUE(sharing[b].process(0, in, std::span<float>(a), s.input(ShapingMode::Adaa),
                                     std::nullopt).ok());
      ASSERT_TRUE(own[b].process(0, in, std::span<float>(o), s.input(ShapingMode::Adaa),
                                 std::nullopt).ok());
      EXPECT_EQ(a, o) << block << " " << b;
    }
  }
}

TEST(StageBank, NothingAllocatesAfterConstruction) {
  // 700 frames: at 64x a block runs through the work buffers in three pieces.
  constexpr std::size_t kN = 700;
  StageBank<float> bank(kN, 16, 8, true, false);
  StageBank<double> other(kN, 16, 8, true, false);
  bank.with_residual();
  other.with_residual();
  LatencyAlignedBypass<float> bypass;
  LatencyAlignedBypass<double> other_bypass;
  Settings<float> s(kN, 0.5);
  const auto in = sine<float>(kN, 1.4, 0.01);
  std::vector<float> out(kN), residual(kN), delayed(kN);

  // Counting starts here, after all banks, settings and vectors exist. Whatever runs below falls
  // inside the count, including s.input and the passing assertions, so adding a local vector to
  // the loop would fail the test.
  test_support::AllocationScope scope;
  for (int block = 0; block < 12; ++block) {
    // Change settings now and then so that switches run too.
    const uint32_t factor = block < 4 ? 16 : (block < 8 ? 64 : 1);
    const bool minimum_phase = block >= 8;
    // The bank was built with filter order 8 at 16x, yet order 12 and 64x must fit in what
    // construction set aside. Blocks 0 to 3 run at 16x, 4 to 7 at 64x, and 8 to 11 at 1x with
    // minimum phase.
    ASSERT_TRUE(bank.configure(kN, factor, 12, true, minimum_phase).ok());
    for (std::size_t ch = 0; ch < 2; ++ch) {
      // The residual span is passed in the last four blocks too, where 1x provides no residual;
      // the call must still succeed.
      ASSERT_TRUE(bank.process(ch, in, std::span<float>(out), s.input(ShapingMode::Adaa),
                               std::span<float>(residual)).ok());
      ASSERT_TRUE(bank.process(ch, in, std::span<float>(out), s.input(ShapingMode::Plain), std::nullopt).ok());
      ASSERT_TRUE(bank.process_clip_delta(ch, in, out, s.clip).ok());
      ASSERT_TRUE(bank.process_filter_only(ch, in, out).ok());
      ASSERT_TRUE(bank.process_with_residual(ch, in, out, residual, s.clip, s.inflator).ok());
      bypass.process(bank, ch, in, delayed);
    }
  }
  bank.reset();
  bank.restart(OversamplingConfig{64, 6, false, true});
  // The bank now holds settings the other was not built with, so taking them over in either
  // direction must work within existing storage.
  other.migrate_from(bank);
  bank.migrate_from(other);
  other_bypass.migrate_from(bypass);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
