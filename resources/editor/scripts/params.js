// One parameter as the page edits it. Every edit is a gesture: begin with the first value that
// changes, values while the user drags, end on release, so the host records clean automation and
// never an empty begin/end pair (a click, a double-click on the default, a drag that came back). Commands leave in the order
// the user made them; while one value is on its way, newer drag positions replace each other, so
// a fast drag sends only as many values as the plug-in can answer. Host automation moves the
// control through the parameter pushes, except while the user holds it.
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

// `onTextRefused(text)` hears a typed text the plug-in could not read; other failures go to
// `onError`. `onAccepted()` hears each value the plug-in took, `onEdited()` a gesture's end once
// the plug-in has it.
export function createParamController(invoke, param, {
  onChange = () => {}, onError = () => {}, onTextRefused = null, onAccepted = () => {}, onEdited = () => {},
} = {}) {
  const state = { value: param.value ?? 0, text: param.text, held: false };
  let chain = Promise.resolve();
  // The value waiting to be sent: newer positions of the same gesture replace it; the end of the
  // gesture seals it, so the next gesture's values never travel inside this one.
  let slot = null;
  let sentSerial = 0;
  let textQueued = false;
  // Whether the host heard the begin of the gesture held now, and the last input it was sent.
  let open = false;
  let lastInput = null;

  function run(command) {
    const [name, args] = command;
    return invoke(name, args).then(deviceResult);
  }
  function enqueue(op) {
    chain = chain.then(op).catch(onError);
  }
  function changed() {
    onChange({ value: state.value, text: state.text, held: state.held });
  }

  function send(box) {
    if (slot === box) slot = null;
    const input = box.input;
    const serial = ++sentSerial;
    return run(paramEditValue(param.id, input)).then((reply) => {
      onAccepted();
      // An answer to an older value must not undo a newer position of the control.
      if (serial === sentSerial && slot === null) {
        const { value, text } = readParamValue(reply);
        if (value !== null) state.value = value;
        state.text = text;
        changed();
      }
    }, (error) => {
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
    if (slot) {
      slot.input = input;
    } else {
      const box = { input };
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
    reset() {
      if (param.defaultValue !== null && param.defaultValue !== undefined) {
        controller.edit(param.defaultValue);
      }
    },
    // A value pushed by the plug-in (host automation, preset change). Ignored while the user holds
    // the control: the user's gesture wins until release, and the plug-in's answers follow it.
    // A value the control already shows changes nothing and asks nothing: the plug-in repeats
    // its values for every subscriber, and each answer would otherwise cost a round trip.
    // True when the control took a new value.
    hostValue(value) {
      if (state.held || typeof value !== 'number' || value === state.value) return false;
      state.value = value;
      changed();
      if (!textQueued) {
        textQueued = true;
        enqueue(() => {
          textQueued = false;
          return run(paramValueGet(param.id)).then((reply) => {
            if (state.held) return;
            const fresh = readParamValue(reply);
            if (fresh.value !== null) state.value = fresh.value;
            state.text = fresh.text;
            changed();
          });
        });
      }
      return true;
    },
    // Resolves once every command made so far has been answered (tests and teardown).
    settled() {
      return chain;
    },
  };
  return controller;
}
