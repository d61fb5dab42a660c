
(function () {
  // Runs at the start of every document; a second run keeps the first registry.
  if (window.__QELT_INTERNALS__) {
    return;
  }
  // One counter for command calls and channels alike; the native side reads ids as
  // unsigned 32-bit numbers.
  var nextId = 0;
  var callbacks = new Map();
  window.__QELT_INTERNALS__ = {
    callbacks: callbacks,
    channels: new Map(),
    transformCallback: function (callback, once) {
      var id = nextId;
      nextId += 1;
      callbacks.set(id, { callback: callback, once: once === true });
      return id;
    },
    // Entry point of native channel messages: ids nobody registered are ignored.
    runCallback: function (id, data) {
      var entry = callbacks.get(id);
      if (!entry) {
        return;
      }
      try {
        entry.callback(data);
      } finally {
        if (entry.once) {
          callbacks.delete(id);
        }
      }
    }
  };
})();
