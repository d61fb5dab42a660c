// Display texts of parameter values and their readers, as the host and the editor show and type
// them. Pure but allocating: main thread, editor and worker threads, never the audio thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "parameters/parameter_table.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device::parameters {

// "-3.0 dB", "37.5 %" (tenths of a percent; a whole one as "91 %"), "+40", "0", "On".
std::string format_param_value(BrimletParamId row, double x);

// Reads a display text back into a normalised value. Every refusal is INVALID_ARGUMENT. A text
// that reads as an infinite number ("inf", "-infinity", "1e999") gives the end of the range; a
// text that reads as not-a-number is refused like any other unreadable text.
base::Result<double, pelvar_error::PelvarError> parse_param_value(BrimletParamId row,
                                                                  std::string_view text);

// The per-kind readers answer the plain value (dB, percent, -100..100, 0 or 1), unclamped and
// possibly infinite; `name` is the parameter's display name for the error texts.
base::Result<double, pelvar_error::PelvarError> parse_decibel_text(std::string_view text,
                                                                   std::string_view name);
base::Result<double, pelvar_error::PelvarError> parse_percent_text(std::string_view text,
                                                                   std::string_view name);
base::Result<double, pelvar_error::PelvarError> parse_bipolar_text(std::string_view text,
                                                                   std::string_view name);
base::Result<double, pelvar_error::PelvarError> parse_toggle_text(std::string_view text,
                                                                  std::string_view name);

}  // namespace brimlet_core_device::parameters
