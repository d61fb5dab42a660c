// How far the user's input has reached the page, for a decision that waits for input that may
// still come (a switch waiting for a second click). Times are those of the input events' own
// `timeStamp`: in the plug-in's window the X server's time of each press and release, however
// late the event reaches the page. There the web-view host hands input on one event at a time,
// so an event can reach the page long after it was made; after each event and while more may
// follow, it tells the page up to which time every event made has been handed on (the event
// INPUT_CLOCK_EVENT on the window, that time in its detail). In an ordinary browser, whose host
// says nothing, events reach the page as they are made and a timer stands in. Event times need
// not be on the base of the page's clock (in the plug-in's window they are the X server's), so
// that timer counts from the event the wait began with, never from the page's `performance.now()`.

export const INPUT_CLOCK_EVENT = 'sylk-input-clock';

export function createInputClock(target, { setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  // Up to when the web-view host has handed every input on; null while it has said nothing.
  let reached = null;
  const waiting = new Set();
  const done = (wait) => {
    waiting.delete(wait);
    clearTimer(wait.timer);
  };
  target.addEventListener(INPUT_CLOCK_EVENT, (e) => {
    const time = Number(e.detail);
    if (!Number.isFinite(time) || (reached !== null && time <= reached)) return;
    reached = time;
    for (const wait of [...waiting]) {
      if (wait.time <= reached) {
        done(wait);
        wait.fn();
      }
    }
  });
  return {
    // Calls `fn` once every input made up to `time` has reached the page; answers a function
    // that calls it off. `from` is the time of the event being handled now.
    after(time, fn, from) {
      const wait = { time, fn, timer: null };
      if (reached !== null && time <= reached) {
        fn();
        return () => {};
      }
      waiting.add(wait);
      if (reached === null) {
        wait.timer = setTimer(() => {
          done(wait);
          fn();
        }, Math.max(0, time - from));
      }
      return () => done(wait);
    },
  };
}
