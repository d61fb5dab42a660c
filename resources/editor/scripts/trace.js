// The clip trace: a few seconds of soft-clip and ceiling activity per channel, scrolling. Buckets
// arrive with each telemetry frame; they are kept in a fixed ring per channel (no allocation per
// frame), and a bucket index seen before is not stored twice.
export const ACTIVITY_CODE = { none: 0, soft_clip: 1, ceiling: 2 };

export function createTraceHistory(capacity) {
  const channels = [0, 1].map(() => ({
    activity: new Uint8Array(capacity),
    reduction: new Float32Array(capacity),
    head: 0, // next slot to write
    count: 0,
    lastIndex: -1,
  }));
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
          ring.activity[ring.head] = ACTIVITY_CODE[bucket.activity] ?? 0;
          ring.reduction[ring.head] = bucket.gainReductionDb;
          ring.head = (ring.head + 1) % capacity;
          ring.count = Math.min(capacity, ring.count + 1);
        }
      }
    },
    reset() {
      for (const ring of channels) {
        ring.head = 0;
        ring.count = 0;
        ring.lastIndex = -1;
      }
    },
    // Calls visit(age, activity, reductionDb) from the newest bucket (age 0) to the oldest.
    forEach(channel, visit) {
      const ring = channels[channel];
      for (let age = 0; age < ring.count; age += 1) {
        const slot = (ring.head - 1 - age + capacity) % capacity;
        visit(age, ring.activity[slot], ring.reduction[slot]);
      }
    },
  };
}

const TRACE_COLOURS = ['#101216', '#ba68c8', '#ffb74d'];

// Draws the history right to left: the newest bucket at the right edge, left channel on top.
export function drawTrace(ctx, width, height, history) {
  ctx.fillStyle = TRACE_COLOURS[0];
  ctx.fillRect(0, 0, width, height);
  const column = width / history.capacity;
  const lane = height / 2;
  for (let c = 0; c < 2; c += 1) {
    history.forEach(c, (age, activity, reductionDb) => {
      if (activity === 0) return;
      const depth = Math.min(1, Math.max(0.15, Math.abs(reductionDb) / 12));
      ctx.fillStyle = TRACE_COLOURS[activity];
      ctx.fillRect(width - (age + 1) * column, c * lane + lane * (1 - depth), Math.ceil(column), lane * depth);
    });
  }
}
