// How the page talks to the plug-in. Inside the plug-in's web view the native side has already
// defined window.invoke, window.Channel and window.__QELT_INTERNALS__; in a browser the page is
// opened with ?bridge=<ws URL> and speaks the bridge's JSON messages over a WebSocket instead.
// Both paths give the rest of the page the same shape: invoke(command, args) -> Promise, and
// subscribe(command, onMessage) for the commands that push messages through a channel.

// Commands that only make sense for a native window; the bridge refuses them, so the page treats
// them as a quiet no-op in the browser instead of an error to show.
export const WINDOW_ONLY_COMMANDS = new Set([
  'focus_host_window',
  'request_gui_resize',
  'begin_gui_resize_drag',
  'end_gui_resize_drag',
  'apply_native_cursor',
]);

export const BROWSER_UNAVAILABLE = 'Command unavailable in browser';

const CHANNEL_PREFIX = '__CHANNEL__:';

// Reads the bridge address from the page's query string; null when the page runs in the web view.
export function bridgeUrlFrom(search) {
  const url = new URLSearchParams(search).get('bridge');
  return url && /^wss?:\/\//.test(url) ? url : null;
}

// Transport over the web view's own page scripts.
export function createWebViewTransport(win) {
  return {
    mode: 'webview',
    invoke(command, args) {
      return win.invoke(command, args === undefined ? {} : args);
    },
    async subscribe(command, onMessage, extraArgs) {
      const channel = new win.Channel(onMessage);
      try {
        await win.invoke(command, { ...extraArgs, channel: channel.toIPC() });
      } catch (error) {
        channel.close();
        throw error;
      }
      return () => channel.close();
    },
    close() {},
  };
}

// Transport over the browser bridge. `socket` is a WebSocket (or anything with its shape); calls
// made before it opens wait for the open and then go out in call order.
export function createBridgeTransport(socket) {
  let nextId = 1;
  let nextChannel = 1;
  const pending = new Map();
  const channels = new Map();
  const queued = [];
  let open = socket.readyState === 1;
  let closedError = null;

  function send(message) {
    const text = JSON.stringify(message);
    if (open) {
      socket.send(text);
    } else {
      queued.push(text);
    }
  }

  function failAll(error) {
    closedError = error;
    for (const { reject } of pending.values()) {
      reject(error);
    }
    pending.clear();
    queued.length = 0;
  }

  socket.addEventListener('open', () => {
    open = true;
    for (const text of queued.splice(0)) {
      socket.send(text);
    }
  });
  socket.addEventListener('close', () => {
    open = false;
    failAll(new Error('Bridge connection closed'));
  });
  socket.addEventListener('message', (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      return; // Not ours to interpret; the bridge only sends JSON text.
    }
    if (!message || typeof message !== 'object') {
      return;
    }
    if ('channel' in message) {
      const handler = channels.get(message.channel);
      if (handler) {
        handler(message.message);
      }
      return;
    }
    const call = pending.get(message.id);
    if (!call) {
      return;
    }
    pending.delete(message.id);
    if ('error' in message) {
      if (message.error === BROWSER_UNAVAILABLE) {
        call.resolve(null);
      } else {
        call.reject(message.error);
      }
    } else {
      call.resolve(message.result);
    }
  });

  function invoke(command, args) {
    if (WINDOW_ONLY_COMMANDS.has(command)) {
      return Promise.resolve(null);
    }
    if (closedError) {
      return Promise.reject(closedError);
    }
    const id = nextId;
    // The bridge reads ids as unsigned 32-bit numbers.
    nextId = nextId >= 0xffffffff ? 1 : nextId + 1;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      send({ id, command, args: args === undefined ? {} : args });
    });
  }

  return {
    mode: 'bridge',
    invoke,
    async subscribe(command, onMessage, extraArgs) {
      const channelId = nextChannel++;
      channels.set(channelId, onMessage);
      try {
        await invoke(command, { ...extraArgs, channel: CHANNEL_PREFIX + channelId });
      } catch (error) {
        channels.delete(channelId);
        throw error;
      }
      return () => channels.delete(channelId);
    },
    close() {
      socket.close();
    },
  };
}

// Picks the transport for this page: the bridge when the address names one, else the web view.
// Returns null when neither is available (a page opened as a plain file).
export function connect(win, makeSocket = (url) => new win.WebSocket(url)) {
  const bridge = bridgeUrlFrom(win.location ? win.location.search : '');
  if (bridge) {
    return createBridgeTransport(makeSocket(bridge));
  }
  if (typeof win.invoke === 'function' && typeof win.Channel === 'function') {
    return createWebViewTransport(win);
  }
  return null;
}
