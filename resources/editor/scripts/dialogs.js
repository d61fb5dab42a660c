// The page's small modal questions (a preset name, a confirmation) in one reused <dialog>.
export function createAsker(doc) {
  const dialog = doc.getElementById('name-dialog');
  const title = doc.getElementById('name-title');
  const message = doc.getElementById('name-message');
  const input = doc.getElementById('name-input');
  const note = doc.getElementById('name-check');
  let settle = null;
  // The check of the question open now: text → {error, warning}; an error keeps the dialog open.
  let check = () => ({});
  const showCheck = () => {
    const { error = '', warning = '' } = input.hidden ? {} : check(input.value);
    note.textContent = error || warning;
    note.hidden = !(error || warning);
    note.classList.toggle('error', Boolean(error));
    return !error;
  };
  input.addEventListener('input', showCheck);
  dialog.querySelector('form').addEventListener('submit', (e) => {
    if (e.submitter?.value === 'ok' && !showCheck()) {
      e.preventDefault();
      input.focus();
    }
  });

  dialog.addEventListener('close', () => {
    if (!settle) return;
    const done = settle;
    settle = null;
    const ok = dialog.returnValue === 'ok';
    done(ok ? (input.hidden ? true : input.value) : null);
  });

  // ask({kind: 'name' | 'confirm', title, label, message, value, check}) → text, true, or null.
  return function ask({ kind, title: heading, label = '', message: text = '', value = '', check: checkName }) {
    if (settle) settle(null);
    check = checkName ?? (() => ({}));
    title.textContent = heading;
    message.textContent = kind === 'name' ? label : text;
    input.hidden = kind !== 'name';
    input.value = value;
    input.setAttribute('aria-label', label || heading);
    dialog.returnValue = '';
    showCheck();
    return new Promise((resolve) => {
      settle = resolve;
      dialog.showModal();
      if (kind === 'name') {
        input.focus();
        input.select();
      } else {
        doc.getElementById('name-ok').focus();
      }
    });
  };
}

// Puts a list of options into a <select> only when they differ from what it holds, so that an
// open select is not rebuilt under the user's pointer on every answer.
export function fillSelect(select, options, value) {
  const same = select.options.length === options.length
    && options.every((o, i) => select.options[i].value === o.value && select.options[i].text === o.label);
  if (!same) {
    select.replaceChildren(...options.map((o) => new Option(o.label, o.value)));
  }
  select.value = value;
}
