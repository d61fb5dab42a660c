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
