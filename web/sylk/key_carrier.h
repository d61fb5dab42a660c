// The backend's half of a web view: where its keys go, by the view's routing tables, carried
// out on the platform without asking the host (which only hands over the tables), so that a
// key never waits for a busy host. Keys that reach the web view go to it, to the parent window,
// or to both (the parent first); key equivalents (shortcuts) are handed to the engine as key
// presses, edit commands or shortcuts, or sent to the parent window; keys the engine leaves
// unhandled go up to the parent window, unless they were typed into a text field of the page.
// The forward is synchronous, so a key that comes back to the view while one is being
// forwarded (the host sent it back) is dropped rather than forwarded again. Modifier keys on
// their own are modifier changes: the engine gets them and they are never forwarded. One per
// view, on the view's GUI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "sylk/key_event.h"
#include "sylk/keyboard_routing.h"

namespace sylk {

class KeyCarrier {
 public:
  // What the carrier needs of the platform.
  class Platform {
   public:
    virtual ~Platform() = default;
    virtual bool has_keyboard_focus() = 0;
    virtual void forward_to_parent(const KeyEvent& event) = 0;
    // The engine gets the key as an ordinary key press, or as a shortcut.
    virtual void deliver_key_down(const KeyEvent& event) = 0;
    virtual void deliver_key_equivalent(const KeyEvent& event) = 0;
    // False when the engine did not take the command.
    virtual bool run_edit_command(EditCommand command) = 0;
  };

  explicit KeyCarrier(Platform& platform) : platform_(platform) {}
  KeyCarrier(const KeyCarrier&) = delete;
  KeyCarrier& operator=(const KeyCarrier&) = delete;

  void set_routing(KeyboardEventRouting routing) { routing_ = std::move(routing); }

  // A key press or release at the web view: true when the engine must not handle it.
  bool key_at_view(const KeyEvent& event);
  // A key press with Control or Command held, at the view's container before the engine sees
  // it: true when it went no further (handled here or sent to the parent window).
  bool key_equivalent(const KeyEvent& event);
  // A key the engine left unhandled.
  void unhandled(const KeyEvent& event);

  // Whether a key is being sent to the parent window right now.
  bool forwarding() const { return forwarding_ != 0; }

 private:
  void forward(const KeyEvent& event);

  Platform& platform_;
  KeyboardEventRouting routing_;
  // The last key equivalent given to the engine, so that one offered twice is not given twice.
  std::optional<uint64_t> last_key_equivalent_;
  uint32_t forwarding_ = 0;
};

}  // namespace sylk
