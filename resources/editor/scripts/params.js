// One parameter as the page edits it. Every edit is a gesture: begin with the first value that
// changes, values while the user drags, end on release, so the host records clean automation and
// never an empty begin/end pair (a click, a double-click on the default, a drag that came back). Commands leave in the order
// the user made them; while one value is on its way, newer drag positions replace each other, so
// a fast drag sends only as many values as the plug-in can answer. Host automation moves the
// control through the parameter pushes, except while the user holds it or an edit of the user's
// waits for its answer.
import {
  deviceResult, paramEditBegin, paramEditEnd, paramEditValue, paramValueGet, readParamValue,
} from './records.js';

export const DRAG_PIXELS = 200; // a full sweep of the range
export const FINE_FACTOR = 10; // Shift divides every step by this

const clamp01 = (v) => Math.min(1, Math.max(0, v));

// The normalised step of one arrow key or wheel notch: one option for choices, 1 % otherwise.
export function stepSize(param, fine = false) {
  const coarse = param.kind === 'choice' && param.options.length > 1 ? 1 / (param.options.length - 1) : 0.01;
  return param.kind === 'choice' ? coarse : (fine ? coarse / FINE_FACTOR : coarse);
}

// Choices snap to their options; numbers stay continuous.
export function snap(param, value) {
  const v = clamp01(value);
  if (param.kind === 'choice' && param.options.length > 1) {
    const last = param.options.length - 1;
    return Math.round(v * last) / last;
  }
  return v;
}

// Value after a vertical drag of `dy` pixels (down positive) from where the press started.
export function dragValue(param, startValue, dy, fine = false) {
  const span = DRAG_PIXELS * (fine ? FINE_FACTOR : 1);
  return snap(param, startValue - dy / span);
}

// How long the page's own value waits for the plug-in's answer to it before the plug-in's values
// show again: a plug-in that answers nothing of a control's commands for this long is not coming
// back soon, and the page must not go on showing a value the plug-in may never have taken.
// Counted in the page's running time (runningClock), so that a page stalled on a loaded machine
// does not give up on answers that wait in its own queue.
export const ANSWER_WAIT_MS = 3000;
// A longer gap between two looks at the clock is the page having stood still (stopped or
// starved): it counts as this much.
export const STALL_COUNTS_MS = 250;

// Milliseconds the page has run since the first call; `now` is a wall clock.
export function runningClock(now) {
  let last = null;
  let running = 0;
  return () => {
    const time = now();
    if (last !== null) running += Math.min(STALL_COUNTS_MS, Math.max(0, time - last));
    last = time;
    return running;
  };
}

// `onTextRefused(text)` hears a typed text the plug-in could not read; other failures go to
// `onError`. `onAccepted()` hears each value the plug-in took, `onEdited()` a gesture's end once
// the plug-in has it. `now` is the clock the answer wait is counted on.
//
// What the control shows is what the user last set until the plug-in has answered the user's
// newest edit: the plug-in's pushes and the answers to value reads that arrive before that
// answer left the plug-in before it had the edit, and carry an older value. So they are not
// taken meanwhile, and every step (a wheel notch, a key, a flip, a drag) starts from the user's
// own value. Once the answer is in, the plug-in's values show again at once; it pushes them many
// times a second, so a value the host set meanwhile shows with the next push.
export function createParamController(invoke, param, {
  onChange = () => {}, onError = () => {}, onTextRefused = null, onAccepted = () => {}, onEdited = () => {},
  now = () => performance.now(),
} = {}) {
  const state = { value: param.value ?? 0, text: param.text, held: false };
  let chain = Promise.resolve();
  // The value waiting to be sent: newer positions of the same gesture replace it; the end of the
  // gesture seals it, so the next gesture's values never travel inside this one.
  let slot = null;
  let textQueued = false;
  // Whether the host heard the begin of the gesture held now, and the last input it was sent.
  let open = false;
  let lastInput = null;
  // The user's inputs by number: the newest one whose value the page knows (a number set, or a
  // text typed, whose value the plug-in will say), the newest the plug-in has answered, and the
  // moves waiting for a text's answer to start from.
  let latest = 0;
  let latestIsText = false;
  let answered = 0;
  let unresolved = 0;
  const clock = runningClock(now);
  // When the plug-in last heard from this control or answered it.
  let heardAt = clock();

  // True while an edit of the user's has not been answered and the plug-in still answers.
  function waiting() {
    return (latest !== answered || unresolved > 0) && clock() - heardAt <= ANSWER_WAIT_MS;
  }
  function run(command) {
    const [name, args] = command;
    heardAt = clock();
    return invoke(name, args).then(deviceResult).finally(() => { heardAt = clock(); });
  }
  function enqueue(op) {
    chain = chain.then(op).catch(onError);
  }
  function changed() {
    onChange({ value: state.value, text: state.text, held: state.held });
  }
  // The plug-in's value and text, asked for; taken unless the user's own edit waits for its answer.
  function readBack() {
    if (textQueued) return;
    textQueued = true;
    enqueue(() => {
      textQueued = false;
      return run(paramValueGet(param.id)).then((reply) => {
        if (state.held || waiting()) return;
        const fresh = readParamValue(reply);
        if (fresh.value !== null) state.value = fresh.value;
        state.text = fresh.text;
        changed();
      });
    });
  }

  function send(box) {
    if (slot === box) slot = null;
    let { input } = box;
    if (typeof input === 'function') {
      // A move that waited: it starts from the value the text before it gave.
      unresolved -= 1;
      input = snap(param, input(state.value));
      box.serial = ++latest;
      latestIsText = false;
      state.value = input;
      changed();
    }
    const { serial } = box;
    return run(paramEditValue(param.id, input)).then((reply) => {
      onAccepted();
      // The answer to the newest edit is the plug-in's word on it; an answer to an older value
      // must not undo a newer position of the control.
      if (serial === latest) {
        answered = serial;
        const { value, text } = readParamValue(reply);
        if (value !== null) state.value = value;
        state.text = text;
        changed();
      }
    }, (error) => {
      if (serial === latest) {
        answered = serial;
        // The value shown is one the plug-in did not take.
        if (typeof input === 'number') readBack();
      }
      if (typeof input !== 'string' || !onTextRefused) throw error;
      onTextRefused(input);
    });
  }

  function queueValue(input) {
    if (!open) {
      open = true;
      enqueue(() => run(paramEditBegin(param.id)));
    }
    lastInput = input;
    const known = typeof input !== 'function';
    if (known) {
      latest += 1;
      latestIsText = typeof input === 'string';
    }
    if (slot) {
      slot.input = input;
      slot.serial = latest;
    } else {
      const box = { input, serial: latest };
      slot = box;
      enqueue(() => send(box));
    }
  }

  const controller = {
    get value() { return state.value; },
    get text() { return state.text; },
    get held() { return state.held; },
    param,

    // The user took hold of the control: host automation waits until release. The host hears
    // of the gesture only once a value changes.
    begin() {
      if (state.held) return;
      state.held = true;
    },
    // A number is a normalised value; a string a typed text for the plug-in to parse. What the
    // control already has (or was last sent) is no change and sends nothing.
    set(input) {
      if (typeof input === 'number') {
        const value = snap(param, input);
        if (value === (typeof lastInput === 'number' ? lastInput : state.value)) return;
        state.value = value;
        changed();
        queueValue(value);
      } else {
        const text = String(input);
        if (text === (typeof lastInput === 'string' ? lastInput : state.text)) return;
        queueValue(text);
      }
    },
    end() {
      if (!state.held) return;
      state.held = false;
      slot = null;
      lastInput = null;
      if (open) {
        open = false;
        enqueue(() => run(paramEditEnd(param.id)).then(() => onEdited()));
      }
      changed();
    },
    // One whole gesture: a click step, a key press, a typed value, a reset.
    edit(input) {
      const wasHeld = state.held;
      controller.begin();
      controller.set(input);
      if (!wasHeld) controller.end();
    },
    // One whole gesture to `to(value)` from the value the user last set (a wheel notch, an arrow
    // key, a flip). After a typed text that value is the plug-in's to say: the move waits in
    // line for its answer, and so do the moves after it.
    move(to) {
      if (state.held || (unresolved === 0 && !(latestIsText && latest !== answered))) {
        controller.edit(to(state.value));
        return;
      }
      unresolved += 1;
      controller.begin();
      queueValue(to);
      controller.end();
    },
    reset() {
      if (param.defaultValue !== null && param.defaultValue !== undefined) {
        controller.edit(param.defaultValue);
      }
    },
    // A value pushed by the plug-in (host automation, preset change). Not taken while the user
    // holds the control or an edit of the user's waits for its answer: the pushes that arrive
    // meanwhile were sent before the plug-in had it.
    // A value the control already shows changes nothing and asks nothing: the plug-in repeats
    // its values for every subscriber, and each answer would otherwise cost a round trip.
    // True when the control took a new value.
    hostValue(value) {
      // Every push counts the page's running time, which the answer wait is measured in.
      if (waiting() || state.held || typeof value !== 'number' || value === state.value) return false;
      state.value = value;
      changed();
      readBack();
      return true;
    },
    // Resolves once every command made so far, and those their answers led to, has been
    // answered (tests and teardown).
    async settled() {
      let seen;
      do {
        seen = chain;
        await seen;
      } while (seen !== chain);
    },
  };
  return controller;
}
