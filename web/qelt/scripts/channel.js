
(function () {
  var internals = window.__QELT_INTERNALS__;
  if (!internals || internals.fetchChannelData) {
    return;
  }

  // Fetches one bulk payload that the native side parked for this page. The first argument is
  // not used; the data id travels in the "X-Channel-Data-Id" header.
  internals.fetchChannelData = async function (command, headers) {
    // The Windows engine reaches custom schemes only in their http form under localhost.
    var url = navigator.userAgent.indexOf('Windows') !== -1
      ? 'http://qelt-channel.localhost/fetch'
      : 'qelt-channel://localhost/fetch';
    var response = await fetch(url, { method: 'GET', headers: headers });
    if (!response.ok) {
      throw new Error('HTTP error! status: ' + response.status);
    }
    var type = response.headers.get('content-type') || '';
    if (type.indexOf('application/octet-stream') !== -1) {
      return response.arrayBuffer();
    }
    return response.json();
  };

  // Marks an index whose message could not be fetched: skipped, so later ones still flow.
  var SKIPPED = {};

  function unregister(channel) {
    internals.callbacks.delete(channel.id);
    internals.channels.delete(channel.id);
  }

  // Ordinary properties rather than private fields: the oldest engines the editor runs in
  // cannot parse those, and a script that fails to parse leaves the page without a bridge.
  class Channel {
    constructor(onmessage) {
      this._onmessage = onmessage;
      this._nextMessageIndex = 0;
      this._pendingMessages = [];
      this._messageEndIndex = undefined;
      this._alive = true;
      var channel = this;
      this.id = internals.transformCallback(function (raw) {
        channel._receive(raw);
      }, false);
      internals.channels.set(this.id, this);
    }

    set onmessage(handler) {
      this._onmessage = handler;
    }

    close() {
      if (this._alive) {
        this._alive = false;
        unregister(this);
      }
    }

    toIPC() {
      return '__CHANNEL__:' + this.id;
    }

    _receive(raw) {
      if (raw.end) {
        this._messageEndIndex = raw.index;
        this._drain();
        if (!this._alive) {
          unregister(this);
        }
      } else if ('message' in raw) {
        this._arrive(raw.index, raw.message);
      } else if (raw.skip === true) {
        this._arrive(raw.index, SKIPPED);
      }
    }

    _arrive(index, message) {
      if (index === this._nextMessageIndex) {
        this._deliver(message);
        this._nextMessageIndex += 1;
        this._drain();
      } else {
        this._pendingMessages[index] = message;
      }
    }

    _deliver(message) {
      if (message !== SKIPPED && this._onmessage) {
        this._onmessage(message);
      }
    }

    _drain() {
      while (this._pendingMessages[this._nextMessageIndex] !== undefined) {
        var message = this._pendingMessages[this._nextMessageIndex];
        delete this._pendingMessages[this._nextMessageIndex];
        this._deliver(message);
        this._nextMessageIndex += 1;
      }
      if (this._messageEndIndex !== undefined &&
          this._nextMessageIndex >= this._messageEndIndex && !this._alive) {
        unregister(this);
      }
    }
  }

  window.Channel = Channel;
})();
