
(function () {
  var internals = window.__QELT_INTERNALS__;
  if (!internals || window.invoke) {
    return;
  }
  // Native replies call these entries: invoke[callback id](value) resolves a call,
  // invoke[error id](new Error(...)) rejects it.
  var replies = Object.create(null);
  internals.invoke = replies;
  // Calls made before the web view defined window.ipc wait here, in call order.
  var queue = [];
  var waiting = false;

  function postQueued() {
    if ('ipc' in window) {
      var posts = queue;
      queue = [];
      posts.forEach(function (post) {
        post();
      });
    } else {
      setTimeout(postQueued, 50);
    }
  }

  window.invoke = function (cmd, args) {
    if (args === undefined) {
      args = {};
    }
    return new Promise(function (resolve, reject) {
      var callbackId;
      var errorId;
      // Whichever reply comes first settles the call; nothing of it is left behind.
      function clear() {
        delete replies[callbackId];
        delete replies[errorId];
        internals.callbacks.delete(callbackId);
        internals.callbacks.delete(errorId);
      }
      callbackId = internals.transformCallback(function (value) {
        clear();
        resolve(value);
      }, true);
      errorId = internals.transformCallback(function (error) {
        clear();
        reject(error);
      }, true);
      replies[callbackId] = function (value) {
        internals.runCallback(callbackId, value);
      };
      replies[errorId] = function (error) {
        internals.runCallback(errorId, error);
      };
      function post() {
        window.ipc.postMessage(JSON.stringify({
          cmd: cmd,
          callback: callbackId,
          error: errorId,
          inner: args
        }));
      }
      if ('ipc' in window) {
        post();
      } else {
        queue.push(post);
        if (!waiting) {
          waiting = true;
          setTimeout(postQueued, 50);
        }
      }
    });
  };
})();
