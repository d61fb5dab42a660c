// The web-view host's backend when the web engine runs in a process of its own, the editor
// host: every sylk::Backend call goes over the link to it and every view's event comes back,
// served from the GUI thread's run loop a bounded number of messages per turn. Calls that need
// no answer are sent without waiting (a failure found later is logged by the editor host);
// calls that need one wait at most 2 s, serving the editor host's nested calls meanwhile. The
// editor host is started when the first view is made and ended when the last one is removed.
// When it dies with views open it is started once more and every view is rebuilt as it was;
// a second death, or a failure to rebuild, leaves the views dead and reports the loss. Made
// and used on the GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "sylk/backend.h"

namespace sylk_remote {

// A started editor host: the plug-in's end of its socket, and how to end the editor host once
// that end is closed (wait for it briefly, then kill it).
struct Link {
  int fd = -1;
  std::function<void()> end;
};
// Starts an editor host, or says why it cannot.
using Launcher = std::function<base::Result<Link, std::string>()>;

// How long a newly started editor host has to answer its first ping.
inline constexpr std::chrono::milliseconds kStartBudget{5000};

struct ProxyOptions {
  Launcher launch;
  // The editor host is gone for good (it could not be started for a view, died twice, or could
  // not be started again); views stay dead. Runs on the GUI thread from the run loop.
  std::function<void(std::string_view why)> on_lost;
};

std::shared_ptr<sylk::Backend> make_proxy_backend(ProxyOptions options);

// What the window of view `id` shows as its cursor, as the editor host reads it back (see
// sylk_webkitgtk::view_cursor); none when `backend` is no proxy or the editor host cannot say.
std::optional<std::string> view_cursor(sylk::Backend& backend, sylk::ViewId id);

// Ends the editor host of every proxy still alive, for good: the plug-in's last use is over
// (its entry is deinitialised) even where a view's removal never ran. Also done when the
// module is unloaded. GUI thread.
void end_all_editor_hosts();

}  // namespace sylk_remote
