// The test host's main loop as a host built on GLib (a GTK host, or Qt's GLib dispatcher)
// runs it: GLib's default main context, iterated by the host, with the plug-in's timers, the
// host's descriptors and the plug-in's callback requests as GLib sources of the host. It
// counts every source of the host that runs while one of the plug-in's callbacks runs: a
// plug-in that turned the host's main context from inside its callbacks would make it run
// the host's sources there. It also tells the host's turn measure when the context's poll begins
// and ends (the host's waits; a poll the plug-in causes inside one of its callbacks is no wait
// of the host's). One at a time; the host's main thread.
#pragma once

#include <poll.h>

#include <vector>

#include "clap_test_host/test_host.h"
#include "clap_test_host_editor/host_turns.h"

namespace clap_test_host_editor {

class GlibHostLoop {
 public:
  GlibHostLoop(const clap_test_host::TestHost& host, HostTurns& turns);
  // Gives the default context its own poll back.
  ~GlibHostLoop();
  GlibHostLoop(const GlibHostLoop&) = delete;
  GlibHostLoop& operator=(const GlibHostLoop&) = delete;

  // One iteration of the default main context: waits up to `timeout_ms` (less when a
  // plug-in timer comes due) and runs what is ready, filling the revents of `extra`. Gives
  // the number of plug-in callbacks made.
  int turn(clap_test_host::TestHost& host, const clap_plugin_t* plugin, int timeout_ms,
           std::vector<pollfd>& extra);
  // The host's sources that ran inside a plug-in callback so far.
  int nested_dispatches() const { return nested_; }

 private:
  int nested_ = 0;
};

}  // namespace clap_test_host_editor
