// How a switch answers clicks: a click flips it, a double-click puts it at its default, as a
// knob's double-click does. A double-click is two clicks, and a first click that flipped the
// switch at once would reach the host as a gesture of its own (on Bypass the audio would jump
// and the automation record it). So a pointer's click waits for a second one, until everything
// the user did within a moment after it has reached the page (input_clock.js): on a loaded
// machine a second click can arrive long after that moment, and it still belongs to the first.
// Clicks are told apart by when they were made, not by when they arrived: a press within the
// moment keeps the click waiting for that press's own click, a later press is a new click and
// the waiting one is carried out first. A click from the keyboard (Space, Enter: no click count)
// flips at once. The page's checkboxes take a double-click as one click.
import { createInputClock } from './input_clock.js';

// Long enough for the second click of a double-click to follow; short enough that a single
// click still feels like a switch.
export const SECOND_CLICK_MS = 250;

let pageClock = null;
// The page's one input clock, made when the first switch needs it (on the page's window; where
// there is none, as in the page's tests, nothing speaks for the host and the page's clock
// stands in).
function sharedClock() {
  pageClock ??= createInputClock(typeof globalThis.addEventListener === 'function' ? globalThis : new EventTarget());
  return pageClock;
}

export function attachSwitchClicks(button, control, { waitMs = SECOND_CLICK_MS, clock = sharedClock() } = {}) {
  // The click waiting for a second one: when it was made, and how its wait is called off.
  let waiting = null;
  // When the press of the click under way was made.
  let pressedAt = null;
  // When the last click of a double-click was made: a further click of the same series (a
  // triple-click) belongs to it.
  let resetAt = null;
  const flip = () => control.move((value) => (value >= 0.5 ? 0 : 1));
  // `from`: the time of the event handled now.
  const wait = (at, until, from) => {
    const entry = { at, cancel: () => {} };
    waiting = entry;
    entry.cancel = clock.after(until, () => {
      if (waiting !== entry) return;
      waiting = null;
      flip();
    }, from);
  };
  const carryOut = () => {
    if (waiting === null) return;
    waiting.cancel();
    waiting = null;
    flip();
  };
  button.addEventListener('pointerdown', (e) => {
    pressedAt = e.timeStamp;
    if (waiting === null) return;
    if (pressedAt - waiting.at > waitMs) {
      carryOut();
    } else {
      waiting.cancel();
      wait(waiting.at, pressedAt + waitMs, pressedAt);
    }
  });
  button.addEventListener('click', (e) => {
    const pressed = pressedAt ?? e.timeStamp;
    pressedAt = null;
    if (e.detail === 0) {
      carryOut();
      resetAt = null;
      flip();
      return;
    }
    if (waiting !== null && e.detail >= 2) {
      // The clicks of one double-click: the first one's flip never happens; the switch goes
      // to its default, which changes nothing when it is there already.
      waiting.cancel();
      waiting = null;
      resetAt = e.timeStamp;
      control.reset();
      return;
    }
    // A click still waiting here was one of its own (the browser counts this one as a new
    // click: the pointer moved between them).
    carryOut();
    if (e.detail >= 2 && resetAt !== null && pressed - resetAt <= waitMs) {
      resetAt = e.timeStamp;
      return;
    }
    resetAt = null;
    wait(e.timeStamp, e.timeStamp + waitMs, e.timeStamp);
  });
  return {
    // A click still waiting happens now (the editor is hidden or closing).
    letGo: carryOut,
  };
}

// A checkbox (ADAA, the loudness match, the links, the settings) has no default of its own to go
// to: it takes a double-click as one click, so that one double-click never switches, say, ADAA's
// processing path twice while the audio plays. The later clicks of a series, on the box or on
// its label, are cancelled before the browser flips the box; a click from the keyboard (no
// count) is one of its own.
export function keepCheckboxDoubleClicksSingle(doc) {
  doc.addEventListener('click', (e) => {
    if (!(e.detail >= 2)) return;
    const box = e.target?.closest?.('label')?.control ?? e.target;
    if (box?.tagName === 'INPUT' && box.type === 'checkbox') e.preventDefault();
  }, true);
}
