// A fake browser window for the page scripts: its own script realm with `window`, `navigator`,
// `console.error`, `fetch` and `setTimeout` under the test's control, and `window.ipc` only
// once the test adds it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const scriptsDir = path.join(__dirname, '..', '..', 'scripts');
const scriptText = (name) => fs.readFileSync(path.join(scriptsDir, `${name}.js`), 'utf8');

function fakeWindow({ userAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', fetch } = {}) {
  const timers = [];
  const posted = [];
  const errors = [];
  const sandbox = {
    navigator: { userAgent },
    console: { error: (...args) => errors.push(args) },
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    fetch,
  };
  sandbox.window = sandbox;
  vm.createContext(sandbox);
  const run = (code) => vm.runInContext(code, sandbox);
  return {
    window: sandbox,
    run,
    timers,
    posted,
    errors,
    // Runs the three scripts as the web view installs them (registry, channel, invoke).
    install(names = ['registry', 'channel', 'invoke']) {
      for (const name of names) run(scriptText(name));
    },
    addIpc() {
      sandbox.ipc = { postMessage: (text) => posted.push(JSON.parse(text)) };
    },
    // Runs the timers that are due now (each may schedule another).
    tick() {
      const due = timers.splice(0);
      for (const timer of due) timer.fn();
      return due;
    },
  };
}

// A fetch answer as the qelt-channel scheme gives it.
function response(status, contentType, body) {
  return {
    ok: status >= 200 && status < 300,
    status,
    headers: { get: (name) => (name.toLowerCase() === 'content-type' ? contentType : null) },
    json: async () => JSON.parse(body),
    arrayBuffer: async () => new Uint8Array(body).buffer,
  };
}

// Lets every pending promise reaction run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

module.exports = { fakeWindow, response, settle, scriptText };
