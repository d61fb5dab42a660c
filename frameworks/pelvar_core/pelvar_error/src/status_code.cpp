/*
 * Turns a status code into its fixed text by using the enum value as a table index.
 */
#include "pelvar_error/status_code.h"

#include <array>

namespace pelvar_error {
namespace {
// Entries must stay in enum order, because nothing but position ties a text to its code.
constexpr std::array<std::string_view, kStatusCodeCount> kTexts = {
    "CANCELLED",         "UNKNOWN",   "INVALID_ARGUMENT", "DEADLINE_EXCEEDED",
    "NOT_FOUND",         "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION", "ABORTED", "OUT_OF_RANGE",     "UNIMPLEMENTED",
    "INTERNAL",          "UNAVAILABLE", "DATA_LOSS",      "UNAUTHENTICATED",
};
}  // namespace

std::string_view status_code_text(StatusCode code) {
  const auto index = static_cast<size_t>(code);
  return index < kTexts.size() ? kTexts[index] : kTexts[1];
}

}  // namespace pelvar_error
