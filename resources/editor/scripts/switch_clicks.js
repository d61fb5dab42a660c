// How a switch answers clicks: a click flips it, a double-click puts it at its default, as a
// knob's double-click does. A double-click is two clicks, and a first click that flipped the
// switch at once would reach the host as a gesture of its own (on Bypass the audio would jump
// and the automation record it). So a pointer's click waits a moment for a second one; a press
// in that moment keeps it waiting for that press's own click. A click from the keyboard (Space,
// Enter: no click count) flips at once.

// Long enough for the second click of a double-click to arrive; short enough that a single
// click still feels like a switch.
export const SECOND_CLICK_MS = 250;

export function attachSwitchClicks(button, control, {
  waitMs = SECOND_CLICK_MS, setTimer = setTimeout, clearTimer = clearTimeout,
} = {}) {
  let waiting = null;
  const flip = () => control.edit(control.value >= 0.5 ? 0 : 1);
  const flipNow = () => {
    clearTimer(waiting);
    waiting = null;
    flip();
  };
  const wait = () => {
    clearTimer(waiting);
    waiting = setTimer(flipNow, waitMs);
  };
  button.addEventListener('pointerdown', () => {
    if (waiting !== null) wait();
  });
  button.addEventListener('click', (e) => {
    if (e.detail >= 2) {
      // The clicks of one double-click: the first one's flip never happens; the switch goes
      // to its default, which changes nothing when it is there already.
      clearTimer(waiting);
      waiting = null;
      control.reset();
    } else if (e.detail === 1) {
      wait();
    } else {
      flipNow();
    }
  });
  return {
    // A click still waiting happens now (the editor is hidden or closing).
    letGo() {
      if (waiting !== null) flipNow();
    },
  };
}
