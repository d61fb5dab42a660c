// The backend's half of a web view's key routing: it asks the host about each key that reaches
// the web view and each key equivalent, and carries out the answer on the platform: sending the
// key to the parent window, handing it to the engine, running an edit command. Keys the engine
// leaves unhandled go up to the parent window without asking. The forward is synchronous, so a
// key that comes back to the view while one is being forwarded (the host sent it back) is
// dropped rather than forwarded again. Modifier keys on their own are modifier changes: the
// engine gets them, the host is not asked, and they are never forwarded. One per view, on the
// view's GUI thread; the host's answers must not remove the view while they are asked.
#pragma once

#include <cstdint>

#include "sylk/backend.h"
#include "sylk/key_event.h"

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

  // A key press or release at the web view: true when the engine must not handle it.
  bool key_at_view(ViewEvents& host, const KeyEvent& event);
  // A key press with Control or Command held, at the view's container before the engine sees
  // it: true when it went no further (handled here or sent to the parent window).
  bool key_equivalent(ViewEvents& host, const KeyEvent& event);
  // A key the engine left unhandled.
  void unhandled(const KeyEvent& event);

  // Whether a key is being sent to the parent window right now.
  bool forwarding() const { return forwarding_ != 0; }

 private:
  void forward(const KeyEvent& event);

  Platform& platform_;
  uint32_t forwarding_ = 0;
};

}  // namespace sylk
