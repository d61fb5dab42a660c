// ADAA at 1x against the plain curve where it matters most: a drive sweep of sine tones across
// the full-clip level (where the curve reaches the ceiling), through the processor itself, on
// every curve, inflator, ceiling and common sample rate. Runs the renders on worker threads of
// its own; call it from the bench's main thread.
#pragma once

#include <string>

namespace peak_figures {

// One row of the sweep: the settings and the strongest alias with ADAA on and off, in dB below
// the tone.
struct SweepRow {
  double hz = 0.0;
  double rate = 0.0;
  std::string curve;     // "Soft Clip off", "Soft Clip default", ...
  double inflate = 0.0;  // 0..1
  double ceiling_db = 0.0;
  double past_db = 0.0;   // the tone's peak past the full-clip level
  double level_db = 0.0;  // the tone itself
  double drive_db = 0.0;  // Input Gain
  double on_db = 0.0;
  double off_db = 0.0;

  // How much louder the strongest alias is with ADAA than without.
  double excess_db() const { return off_db - on_db; }
  std::string label() const;
};

struct SweepReport {
  int rows = 0;
  int worse_1db = 0;   // rows where ADAA raises the strongest alias by more than 1 dB
  int worse_04db = 0;  // by more than 0.4 dB
  int better_3db = 0;  // rows where it lowers it by more than 3 dB
  SweepRow worst;      // the row ADAA raises the most (or lowers the least)
  double peak_past_ceiling_db = -1e9;  // largest sample against the row's ceiling
};

// The full sweep: tones of 997, 3001, 7001, 13001 and 19001 Hz at 44.1, 48 and 96 kHz; Soft Clip
// off, at its defaults, Clean Below -12 dB with Curve -100 and Clean Below -6 dB with Curve +100;
// Inflate 0 and 100 %; ceilings 0, -0.1 and -6 dB; the tone's peak from 0.5 dB below the
// full-clip level to 6 dB past it in steps of 0.25 dB (9,720 rows). The slice for the test suite
// (`slice`): 3001, 13001 and 19001 Hz at 44.1 and 48 kHz, Soft Clip off and at its defaults,
// Inflate 0 and 100 %, ceilings 0 and -6 dB, 0.25 to 2.75 dB past in steps of 0.5 dB.
SweepReport base_rate_sweep(bool slice);

void print_sweep(const SweepReport& report, bool slice);

}  // namespace peak_figures
