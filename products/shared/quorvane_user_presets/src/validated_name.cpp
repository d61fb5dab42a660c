#include <fmt/format.h>

#include "quorvane_user_presets/user_preset_library.h"
#include "utf8.h"

namespace quorvane_user_presets {
namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

base::Result<std::string, pelvar_error::PelvarError> validated_name(std::string_view name) {
  // Scalar values with their byte offsets; trimming works on whole characters.
  size_t begin = 0, end = 0, count = 0;
  bool seen_text = false;
  size_t chars_at_end = 0;  // characters up to and including the last non-blank one
  for (size_t i = 0; i < name.size();) {
    const auto [c, len] = utf8::decode(name, i);
    if (!is_white_space(c)) {
      if (!seen_text) {
        seen_text = true;
        begin = i;
        count = 0;
      }
      end = i + len;
    }
    if (seen_text) {
      ++count;
      if (!is_white_space(c)) chars_at_end = count;
    }
    i += len;
  }
  if (!seen_text) {
    return base::err(pelvar_error::PelvarError(pelvar_error::StatusCode::InvalidArgument,
                                               "Preset name must not be empty"));
  }
  if (chars_at_end > kMaxPresetNameChars) {
    return base::err(pelvar_error::PelvarError(
        pelvar_error::StatusCode::InvalidArgument,
        fmt::format("Preset name must be {} characters or fewer", kMaxPresetNameChars)));
  }
  return std::string(name.substr(begin, end - begin));
}

}  // namespace quorvane_user_presets
