// The clip trace: a few seconds of soft-clip and ceiling activity per channel, swept across the
// strip like an oscilloscope's trace: each bucket has its column, new buckets are drawn where
// the sweep is, just ahead of it a gap shows where it is, and nothing else moves. Buckets arrive
// with each telemetry frame; they are kept in a fixed ring per channel (no allocation per frame),
// and a bucket index seen before is not stored twice.
export const ACTIVITY_CODE = { none: 0, soft_clip: 1, ceiling: 2 };

export function createTraceHistory(capacity) {
  const channels = [0, 1].map(() => ({
    activity: new Uint8Array(capacity),
    reduction: new Float32Array(capacity),
    head: 0, // next slot to write
    count: 0,
    written: 0, // buckets stored since the last reset
    lastIndex: -1,
  }));
  // Slots of both rings that hold activity: while any does, new buckets sweep it away.
  let active = 0;
  return {
    capacity,
    // Adds the buckets of one frame (time order, per channel). A new processing session starts its
    // numbering again; `reset` clears the history for it.
    add(bucketChannels) {
      for (let c = 0; c < 2; c += 1) {
        const ring = channels[c];
        for (const bucket of bucketChannels[c] || []) {
          if (bucket.index <= ring.lastIndex) continue;
          ring.lastIndex = bucket.index;
          const code = ACTIVITY_CODE[bucket.activity] ?? 0;
          active += (code !== 0) - (ring.activity[ring.head] !== 0);
          ring.activity[ring.head] = code;
          ring.reduction[ring.head] = bucket.gainReductionDb;
          ring.head = (ring.head + 1) % capacity;
          ring.count = Math.min(capacity, ring.count + 1);
          ring.written += 1;
        }
      }
    },
    reset() {
      active = 0;
      for (const ring of channels) {
        ring.activity.fill(0);
        ring.head = 0;
        ring.count = 0;
        ring.written = 0;
        ring.lastIndex = -1;
      }
    },
    holdsActivity: () => active > 0,
    head: (channel) => channels[channel].head,
    written: (channel) => channels[channel].written,
    // Calls visit(slot, activity, reductionDb) for the buckets stored after the first `after`
    // (at most a ring's worth), oldest first, with the ring slot each sits in.
    forEachSince(channel, after, visit) {
      const ring = channels[channel];
      const n = Math.min(ring.count, ring.written - after);
      for (let k = n; k >= 1; k -= 1) {
        const slot = (ring.head - k + capacity) % capacity;
        visit(slot, ring.activity[slot], ring.reduction[slot]);
      }
    },
  };
}

const TRACE_COLOURS = ['#101216', '#ba68c8', '#ffb74d'];

// Draws the trace into its canvas, left channel on top: all of it after a new size or a reset
// (`whole`), otherwise only the columns of buckets that arrived since the last draw and the gap
// ahead of the sweep. Returns the function that draws.
export function createTraceView(history, gapSlots = Math.ceil(history.capacity / 40)) {
  const drawnUpTo = new Float64Array(2);
  return function draw(ctx, width, height, whole) {
    const capacity = history.capacity;
    const lane = height / 2;
    const column = (slot) => Math.floor((slot * width) / capacity);
    const paint = (c, slot, activity, reductionDb) => {
      const x = column(slot);
      const w = column(slot + 1) - x;
      const top = Math.round(c * lane);
      const bottom = Math.round((c + 1) * lane);
      ctx.fillStyle = TRACE_COLOURS[0];
      ctx.fillRect(x, top, w, bottom - top);
      if (activity === 0) return;
      const depth = Math.min(1, Math.max(0.15, Math.abs(reductionDb) / 12));
      const bar = Math.round((bottom - top) * depth);
      ctx.fillStyle = TRACE_COLOURS[activity];
      ctx.fillRect(x, bottom - bar, w, bar);
    };
    for (let c = 0; c < 2; c += 1) {
      // A reset history starts again from nothing: all of it is drawn anew.
      const fresh = whole || history.written(c) < drawnUpTo[c];
      if (fresh) {
        ctx.fillStyle = TRACE_COLOURS[0];
        ctx.fillRect(0, Math.round(c * lane), width, Math.round((c + 1) * lane) - Math.round(c * lane));
      }
      history.forEachSince(c, fresh ? 0 : drawnUpTo[c], (slot, activity, reductionDb) => paint(c, slot, activity, reductionDb));
      drawnUpTo[c] = history.written(c);
      for (let k = 0; k < gapSlots; k += 1) paint(c, (history.head(c) + k) % capacity, 0, 0);
    }
  };
}
