// When the page raises the latency notice. Events are numbered per plug-in instance, and the
// framework replays the latest event to every new subscriber, so only a change newer than both
// the number read at subscription and the last "editor shown" may raise the notice, and only
// while the page is visible.
export function createNoticeTracker(sequenceAtSubscribe) {
  let floor = sequenceAtSubscribe;
  let visible = false;
  return {
    shown(sequence) {
      visible = true;
      if (sequence !== null && sequence > floor) {
        floor = sequence;
      }
    },
    hidden() {
      visible = false;
    },
    // True when this latency change should show the notice.
    latencyChanged(sequence) {
      return visible && sequence !== null && sequence > floor;
    },
  };
}

// The notice line under the editor: one text at a time. A passing notice goes after a while, a
// sticky one (the latency change) stays until clicked away or replaced. A refusal (a value or a
// command the plug-in or the page refused) also goes with the next edit the plug-in accepts:
// by then it speaks of something the user has put right.
export function createNoticeBoard(element, {
  showMs = 8000, setTimer = setTimeout, clearTimer = clearTimeout,
} = {}) {
  let timer = null;
  let refusal = false;
  const hide = () => {
    clearTimer(timer);
    timer = null;
    refusal = false;
    element.hidden = true;
  };
  return {
    show(text, { sticky = false, isRefusal = false } = {}) {
      clearTimer(timer);
      timer = null;
      element.textContent = text;
      element.hidden = !text;
      refusal = Boolean(text) && isRefusal;
      if (text && !sticky) timer = setTimer(hide, showMs);
    },
    hide,
    // An edit the plug-in took.
    accepted() {
      if (refusal) hide();
    },
  };
}
