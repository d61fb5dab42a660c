// The parameter controls on the page: knobs that drag vertically (Shift for fine steps), turn
// with the wheel and the arrow keys, reset on double-click and accept typed values; switches for
// the on/off parameters, which take typed values too. Each control drives one parameter
// controller (params.js).
import { createParamController, dragValue, stepSize } from './params.js';
import { attachSwitchClicks } from './switch_clicks.js';
import { cleanSwitchValue, cleanTypedValue, unitOf } from './typed_value.js';

// Where each parameter sits, by the plug-in's parameter id (its host id, stable across versions).
export const PARAM_SLOTS = [
  { id: 0, slot: 'input_gain', label: 'param.input_gain', type: 'knob' },
  { id: 1, slot: 'output_gain', label: 'param.output_gain', type: 'knob' },
  { id: 2, slot: 'bypass', label: 'param.bypass', type: 'switch' },
  { id: 3, slot: 'dry_wet', label: 'param.dry_wet', type: 'knob' },
  { id: 4, slot: 'clean_below', label: 'param.clean_below', type: 'knob' },
  { id: 5, slot: 'ceiling', label: 'param.ceiling', type: 'knob' },
  { id: 6, slot: 'inflate', label: 'param.inflate', type: 'knob' },
  { id: 7, slot: 'inflate', label: 'param.inflate', type: 'switch' },
  { id: 8, slot: 'soft_clip', label: 'param.soft_clip', type: 'switch' },
  { id: 9, slot: 'curve', label: 'param.curve', type: 'knob' },
];

// A control's value field: shows `shown()` and hands what the user typed to `take(text)` on
// Enter, and as well when the user leaves the field another way (Tab, a click elsewhere, the
// editor losing the focus), as engineers enter several values one after another; only Escape
// throws the typed text away. Enter and Escape are the field's own: taken from the page's
// default handling, so that they do not go on to the host's window as keys the page left
// unhandled (where a host may start its transport or close the editor). While the field has the
// focus it keeps what the user typed; the plug-in's values show again once it lost it.
function valueField(doc, shown, take) {
  const field = doc.createElement('input');
  field.className = 'value';
  field.type = 'text';
  field.spellcheck = false;
  let editing = false;
  let typed = false; // the text is the user's and not handed on yet
  const commit = () => {
    if (!typed) return;
    typed = false;
    take(field.value);
  };
  // Opening the field takes its whole text, as a click into a value does in other plug-ins, so
  // that what is typed replaces it: a press on a field without the focus gives it the focus
  // itself (the browser's own press would put the caret where the pointer fell), and the focus,
  // by pointer or keyboard, selects everything. A press on the field being edited places the
  // caret as usual.
  field.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || doc.activeElement === field) return;
    e.preventDefault();
    field.focus();
  });
  field.addEventListener('focus', () => {
    editing = true;
    field.select();
  });
  field.addEventListener('input', () => { typed = true; });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      typed = true; // Enter hands on even the text as shown
      commit();
      field.blur();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      typed = false;
      field.value = shown();
      field.blur();
    }
  });
  field.addEventListener('blur', () => {
    editing = false;
    commit();
    field.value = shown();
  });
  return {
    field,
    render() { if (!editing) field.value = shown(); },
  };
}

function knob(doc, control, name, typing) {
  const dial = doc.createElement('div');
  dial.className = 'knob';
  dial.tabIndex = 0;
  dial.setAttribute('role', 'slider');
  dial.setAttribute('aria-valuemin', '0');
  dial.setAttribute('aria-valuemax', '1');
  const { field, render: renderField } = valueField(doc, () => typing.shown(control.text), (typed) => {
    const text = cleanTypedValue(typed, { unit: unitOf(control.text), decimalComma: typing.decimalComma() });
    if (text === null) typing.refused(name, typed);
    else control.edit(text);
  });

  // A drag holds the pointer captured, so the release reaches the knob wherever it happens. A
  // release the page never hears (let go outside the window, capture taken away, the pointer
  // cancelled) still ends the drag: lostpointercapture and pointercancel end it, and a move with
  // the button no longer down does too. A change of the fine-step key starts the drag afresh
  // from where the knob is, so the value does not jump to the other scale.
  let drag = null;
  const release = () => {
    if (!drag) return;
    const { pointerId } = drag;
    drag = null;
    if (dial.hasPointerCapture(pointerId)) dial.releasePointerCapture(pointerId);
    control.end();
  };
  dial.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || drag) return;
    // No text selection and no native drag start from the press; the knob still takes focus.
    e.preventDefault();
    dial.focus({ preventScroll: true });
    dial.setPointerCapture(e.pointerId);
    drag = { pointerId: e.pointerId, y: e.clientY, value: control.value, fine: e.shiftKey, lastY: e.clientY };
    control.begin();
  });
  dial.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    if ((e.buttons & 1) === 0) {
      release();
      return;
    }
    if (e.shiftKey !== drag.fine) {
      drag = { ...drag, y: drag.lastY, value: control.value, fine: e.shiftKey };
    }
    drag.lastY = e.clientY;
    control.set(dragValue(control.param, drag.value, e.clientY - drag.y, drag.fine));
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) dial.addEventListener(type, release);
  dial.addEventListener('dblclick', () => control.reset());
  dial.addEventListener('wheel', (e) => {
    e.preventDefault();
    const step = stepSize(control.param, e.shiftKey) * (e.deltaY < 0 ? 1 : -1);
    control.move((value) => value + step);
  }, { passive: false });
  dial.addEventListener('keydown', (e) => {
    const step = stepSize(control.param, e.shiftKey);
    const moves = { ArrowUp: step, ArrowRight: step, ArrowDown: -step, ArrowLeft: -step, PageUp: 0.1, PageDown: -0.1 };
    if (e.key in moves) {
      e.preventDefault();
      control.move((value) => value + moves[e.key]);
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      control.edit(e.key === 'End' ? 1 : 0);
    }
  });
  return {
    nodes: [dial, field],
    // Ends a drag in progress (the editor is hidden or closing).
    letGo: release,
    render({ value, text }) {
      dial.style.setProperty('--v', String(value));
      dial.setAttribute('aria-valuenow', String(value));
      dial.setAttribute('aria-valuetext', typing.shown(text));
      renderField();
    },
    // The language changed: the name, and the value with the language's decimal separator.
    label(textOf) {
      dial.setAttribute('aria-label', textOf(name));
      dial.setAttribute('aria-valuetext', typing.shown(control.text));
      renderField();
    },
  };
}

// A switch: a click flips it, a double-click puts it at its default; its value field shows the
// state in the page's language and takes a typed state, which the plug-in's parser reads. The
// field is as wide as the longer of the two words, so that neither is cut and the switch does
// not change width when it flips.
function toggle(doc, control, name, typing) {
  const row = doc.createElement('span');
  row.className = 'switch-row';
  const button = doc.createElement('button');
  button.type = 'button';
  button.setAttribute('role', 'switch');
  const clicks = attachSwitchClicks(button, control);
  let textOf = (k) => k;
  const isOn = () => control.value >= 0.5;
  const shownWords = () => ({ on: textOf('on'), off: textOf('off') });
  const { field, render: renderField } = valueField(doc, () => textOf(isOn() ? 'on' : 'off'), (typed) => {
    const choice = cleanSwitchValue(typed, shownWords());
    if (choice === null) typing.refused(name, typed, 'switch');
    else if (choice.on !== isOn()) control.edit(choice.text);
  });
  const box = doc.createElement('span');
  box.className = 'switch-value';
  const sizes = [doc.createElement('span'), doc.createElement('span')];
  for (const size of sizes) size.setAttribute('aria-hidden', 'true');
  field.size = 1;
  box.append(...sizes, field);
  row.append(button, box);
  return {
    nodes: [row],
    letGo: clicks.letGo,
    render() {
      button.setAttribute('aria-checked', String(isOn()));
      renderField();
    },
    label(t) {
      textOf = t;
      button.setAttribute('aria-label', t(name));
      field.setAttribute('aria-label', t(name));
      sizes[0].textContent = t('on');
      sizes[1].textContent = t('off');
      renderField();
    },
  };
}

// Builds the controls for the listed parameters into their slots and returns them by id.
// `onRender(id, state)` hears every change a control shows (the curve follows its parameters).
// `typing` says whether the page's language writes a decimal comma (`decimalComma()`, which
// i18n.js's `usesDecimalComma` decides), shows the plug-in's value texts in that language
// (`shown(text)`, with that comma), hears a typed value refused, by the page or by the
// plug-in (with the control's name key, the text typed and 'switch' for a switch), and hears
// every value the plug-in accepted (`accepted()`).
// `onEdited()` hears every finished edit. `now` is the clock the controls wait for answers on.
const NO_TYPING = { decimalComma: () => false, shown: (text) => text, refused: () => {}, accepted: () => {} };
export function mountControls(doc, root, params, invoke, onError, onRender = () => {}, typing = NO_TYPING,
  onEdited = () => {}, now = () => performance.now()) {
  const controls = new Map();
  for (const place of PARAM_SLOTS) {
    const param = params.find((p) => p.id === place.id);
    const slot = root.querySelector(`[data-param="${place.slot}"]`);
    if (!param || !slot) continue;
    let view = null;
    const control = createParamController(invoke, param, {
      onChange: (s) => { view.render(s); onRender(place.id, s); },
      onError,
      onTextRefused: (text) => typing.refused(place.label, text, place.type),
      onAccepted: () => typing.accepted(),
      onEdited,
      now,
    });
    view = (place.type === 'switch' ? toggle : knob)(doc, control, place.label, typing);
    if (!slot.querySelector('.name')) {
      const name = doc.createElement('span');
      name.className = 'name';
      name.dataset.i18n = place.label;
      slot.append(name);
    }
    slot.append(...view.nodes);
    view.render({ value: control.value, text: control.text });
    controls.set(place.id, { control, view });
  }
  return controls;
}
