import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createResizeDrag, editorScale } from '../scripts/resize.js';

test('a resize drag begins, follows the pointer one request at a time and ends under one id', async () => {
  const sent = [];
  const waiting = [];
  const invoke = (name, args) => {
    sent.push([name, args.request]);
    return new Promise((resolve) => waiting.push(() => resolve({ ok: true })));
  };
  const idle = () => new Promise((r) => setImmediate(r));
  const drag = createResizeDrag(invoke);
  drag.begin(100, 100, 1151, 658);
  waiting.shift()();
  drag.move(130, 90);
  drag.move(140, 95); // folded: the first request is still on its way
  drag.move(150, 120);
  assert.equal(sent.length, 2);
  waiting.shift()();
  await idle();
  drag.end();
  while (waiting.length) waiting.shift()();
  await idle();
  assert.deepEqual(sent, [
    ['begin_gui_resize_drag', { dragId: 1, width: 1151, height: 658 }],
    ['request_gui_resize', { width: 1181, height: 648, dragId: 1 }],
    ['request_gui_resize', { width: 1201, height: 678, dragId: 1 }],
    ['end_gui_resize_drag', { dragId: 1 }],
  ]);
  drag.move(10, 10);
  assert.equal(sent.length, 4, 'no requests after the end');
  drag.begin(0, 0, 800, 600);
  assert.deepEqual(sent.at(-1), ['begin_gui_resize_drag', { dragId: 2, width: 800, height: 600 }]);
});

test('the editor grows as a whole above its design size and never shrinks below it', () => {
  const cases = [[1151, 658, 1], [750, 500, 1], [2302, 1316, 2], [2760, 1260, 1.91], [2302, 658, 1], [4000, 3000, 2.4]];
  for (const [width, height, scale] of cases) assert.equal(editorScale(width, height), scale, `${width}x${height}`);
});
