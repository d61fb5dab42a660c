// Just enough of a document for the controls: elements hold listeners, attributes and children;
// focus and blur move the document's active element and fire the events a browser fires.
export class FakeElement {
  constructor(doc, tag) {
    Object.assign(this, { doc, tag, listeners: {}, children: [], dataset: {}, value: '' });
    this.style = { setProperty() {} };
  }
  addEventListener(type, listener) { (this.listeners[type] ??= []).push(listener); }
  setAttribute(name, value) { this[`@${name}`] = value; }
  getAttribute(name) { return this[`@${name}`] ?? null; }
  append(...nodes) { this.children.push(...nodes); }
  querySelector(selector) {
    const wanted = /^\[data-param="(.*)"\]$/.exec(selector)?.[1];
    return this.children.find((c) => (wanted ? c.dataset.param === wanted : c.className === selector.slice(1))) ?? null;
  }
  fire(type, props = {}) {
    const event = { type, ...props, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
    for (const listener of this.listeners[type] ?? []) listener(event);
    return event;
  }
  focus() {
    if (this.doc.activeElement === this) return;
    this.doc.activeElement?.blur();
    this.doc.activeElement = this;
    this.fire('focus');
  }
  select() { this.selected = this.value; }
  setPointerCapture(id) { this.captured = id; }
  hasPointerCapture(id) { return this.captured === id; }
  releasePointerCapture() { this.captured = undefined; }
  blur() {
    if (this.doc.activeElement !== this) return;
    this.doc.activeElement = null;
    this.fire('blur');
  }
  // The user types `text` over the field's contents.
  typeText(text) {
    this.value = text;
    this.fire('input');
  }
  key(key) {
    if (!this.fire('keydown', { key }).defaultPrevented && key === 'Tab') this.blur();
  }
}

export function fakeDocument() {
  const doc = { activeElement: null, createElement: (tag) => new FakeElement(doc, tag) };
  return doc;
}
