// The web-view host's backend when the web engine runs in a process of its own, the editor
// host: every sylk::Backend call goes over the link to it as a message posted without
// waiting, and every view's event comes back, served from the GUI thread's run loop a bounded
// number of messages per turn. Calls that return something are answered here: setup steps
// succeed at once (a step that fails in the editor host later loses the editor, as below), and
// the rest come from what the editor host told at its start (engine version, downloads folder,
// scale, cursor theme) or reported since (the address committed last, where the pointer is
// during a drag). The host's thread never waits for the editor host: starting, ending and
// killing it happen on the launcher's thread.
//
// The editor host is started when the first view is made and ended when the last one is
// removed. It counts as dead only when its process ended (the end of its socket), when it has
// answered none of the pings sent every 2 s for 20 s while the run loop turned, or when it has
// not started within 60 s; slowness alone never ends it. When it dies with views open another
// one is started and every view is rebuilt as it was; a crashed page's process is reported to
// its view, which loads the page again (also one that had not committed yet). The third such
// crash (of either kind) within a minute, a failure to start, a failed setup step or a page
// that has not started loading (committed) within the start limit of a ready editor host
// closes the editor instead: the loss is reported once, and from then on what is asked of the views goes nowhere and is answered as done, until
// the views are removed. Ending a link never waits for its threads: a thread of the module's
// own finishes them. Made and used on the GUI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "sylk/backend.h"

namespace sylk_remote {

// A started (or starting) editor host process. Neither call waits on the caller's thread.
class EditorHostProcess {
 public:
  virtual ~EditorHostProcess() = default;
  // Its link is closed: it gets a short while to leave by itself, then it is killed; it is
  // reaped either way.
  virtual void end() = 0;
  // It is killed now and reaped.
  virtual void kill() = 0;
};

// Starts an editor host on `fd`, the far end of its link, which it takes over, and returns at
// once: the start happens elsewhere. When it fails, `failed` runs once with why, on another
// thread, before `fd` is closed.
using Launcher = std::function<std::shared_ptr<EditorHostProcess>(
    int fd, std::function<void(std::string why)> failed)>;

// Crashes of the page's process or of the editor host: each one brings the page back, except
// the kCrashesThatClose-th within kCrashWindow, which closes the editor.
inline constexpr std::chrono::seconds kCrashWindow{60};
inline constexpr size_t kCrashesThatClose = 3;

// How the link's health is watched.
struct LinkTimes {
  std::chrono::milliseconds ping_every{2000};
  // Without a word for this long while its process lives, the editor host counts as hung.
  std::chrono::milliseconds silent_limit{20000};
  // A new editor host that has not said it is ready after `slow_start` is logged; after
  // `start_limit` the editor is given up, as it is when a page asked to load has not committed
  // within `start_limit` of the editor host being ready.
  std::chrono::milliseconds slow_start{10000};
  std::chrono::milliseconds start_limit{60000};
};

struct ProxyOptions {
  Launcher launch;
  // The editor is closed for good (the editor host could not be started for a view, a view
  // could not be made in it, it or the page's process crashed once too often, or it could not be
  // started again); views stay dead. Runs once, on the GUI thread from the run loop.
  std::function<void(std::string_view why)> on_lost;
  LinkTimes times;
  // What the crash window and the page's start limit read the time from; none: the steady
  // clock (tests give their own).
  std::function<std::chrono::steady_clock::time_point()> clock;
};

std::shared_ptr<sylk::Backend> make_proxy_backend(ProxyOptions options);

// What the window of view `id` shows as its cursor, as the editor host reads it back (see
// sylk_webkitgtk::view_cursor); none when `backend` is no proxy or the editor host cannot say.
// A check from outside: it waits for the editor host's answer (at most 2 s).
std::optional<std::string> view_cursor(sylk::Backend& backend, sylk::ViewId id);

// How many times the proxy's GUI thread has waited for an editor host (view_cursor's only).
uint64_t editor_host_waits(sylk::Backend& backend);

// Ends the editor host of every proxy still alive, for good: the plug-in's last use is over
// (its entry is deinitialised) even where a view's removal never ran. Also done when the
// module is unloaded. GUI thread.
void end_all_editor_hosts();

}  // namespace sylk_remote
