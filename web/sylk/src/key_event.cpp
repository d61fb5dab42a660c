#include "sylk/key_event.h"

namespace sylk {

KeyPress KeyEvent::press() const {
  return {.key_code = key_code,
          .shift = (modifier_flags & modifier_flag::kShift) != 0,
          .control = (modifier_flags & modifier_flag::kControl) != 0,
          .option = (modifier_flags & modifier_flag::kOption) != 0,
          .command = (modifier_flags & modifier_flag::kCommand) != 0};
}

std::optional<EditCommand> edit_command(const KeyEvent& event) {
  constexpr uint32_t kBits17To31 = 0xFFFE0000u;
  if ((event.modifier_flags & kBits17To31 & ~modifier_flag::kCommand) != 0) return std::nullopt;
  if (event.characters_ignoring_modifiers.size() != 1) return std::nullopt;
  switch (event.characters_ignoring_modifiers[0]) {
    case 'a':
    case 'A':
      return EditCommand::SelectAll;
    case 'c':
    case 'C':
      return EditCommand::Copy;
    case 'v':
    case 'V':
      return EditCommand::Paste;
    case 'x':
    case 'X':
      return EditCommand::Cut;
    default:
      return std::nullopt;
  }
}

}  // namespace sylk
