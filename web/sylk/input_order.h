// The backend's order of a web view's input: keys and pointer events reach the engine in the
// order they were made. WebKit hands keys to its page one at a time, each once the page answered
// the one before, and pointer events the same way on a queue of their own, so a click made just
// after some keys overtook those still waiting whenever the page was slow: the focus moved and
// the keys landed elsewhere. Here a key or pointer event goes to the engine only once the engine
// has answered every one before it, so that the engine's own queues are empty whenever it gets
// one: each is followed by a probe, a question the engine answers after the event, in order.
// Pointer motion waiting for its turn is replaced by newer motion, as the engine itself does;
// scrolling, which the engine takes on another path, is not answered and only keeps its place.
// A probe's answer also tells whether an editable element has the focus; each event goes to the
// engine with what the latest answer said (see KeyEvent::typed_into_editable). While events are
// held back a further probe is made every `kRecheck`, and an answer to a probe answers every
// earlier one too, so an answer the engine lost holds nothing back for long. One per view, on
// the view's GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace sylk {

enum class InputKind : uint8_t {
  Key,      // a key press or release, or an edit command
  Pointer,  // a pointer button pressed or released, the pointer entering or leaving
  Motion,   // pointer motion: replaces motion waiting right before it
  Scroll,   // not answered: only keeps its place
};

class InputOrder {
 public:
  static constexpr std::chrono::milliseconds kRecheck{500};

  // What the order needs of the platform. Events are the platform's own, named by numbers it
  // chose; it keeps each until it is delivered or discarded.
  class Platform {
   public:
    virtual ~Platform() = default;
    // Hands the event to the engine; `editable_focus` is what the latest answer said.
    virtual void deliver(uint64_t event, bool editable_focus) = 0;
    // The event will never be delivered.
    virtual void discard(uint64_t event) = 0;
    // Asks the engine probe `id`, after everything handed to it so far; the answer comes back
    // through `answered` (an engine that failed to answer answers with no editable focus).
    virtual void probe(uint64_t id) = 0;
    // `recheck` is to be called after `delay`, replacing any call asked for before; or not.
    virtual void schedule_recheck(std::chrono::milliseconds delay) = 0;
    virtual void cancel_recheck() = 0;
  };

  explicit InputOrder(Platform& platform) : platform_(platform) {}
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // An event at the view: delivered now, or held back until the events before it are answered.
  void submit(InputKind kind, uint64_t event);
  void answered(uint64_t probe, bool editable_focus);
  void recheck();
  // The engine started over (its process ended) or the view closes: events held back are
  // discarded, and answers to earlier probes no longer count.
  void reset();

  // Whether an event is held back now.
  bool holding() const { return !held_.empty(); }
  // Whether every event handed to the engine has been answered and none is held back.
  bool answered_all() const { return held_.empty() && awaited_ == 0; }

 private:
  struct Held {
    InputKind kind;
    uint64_t event;
  };

  void deliver(const Held& held);
  void pump();

  Platform& platform_;
  std::deque<Held> held_;
  uint64_t next_probe_ = 1;
  uint64_t awaited_ = 0;  // the probe whose answer is awaited; 0: none
  uint64_t last_answer_ = 0;
  bool editable_focus_ = false;
  bool recheck_scheduled_ = false;
  bool pumping_ = false;
};

}  // namespace sylk
