// The editor host's entry: the link to the plug-in is descriptor 3, and 4 the file it was
// started from, whose shared lock it holds while it runs. It runs the WebKitGTK
// backend under GTK's main loop on the default GLib context, which nothing else turns in this
// process, and ends when its link ends or its last view is removed.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "sylk/cursor_names.h"
#include "sylk_remote/backend_server.h"
#include "sylk_remote/endpoint.h"
#include "sylk_remote/facts.h"
#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "zorv_log/log.h"

namespace {

constexpr int kLinkFd = 3;
constexpr int kCopyFd = 4;
constexpr size_t kMessagesPerTurn = 64;

struct Host {
  GMainLoop* loop = nullptr;
  std::unique_ptr<sylk_remote::Endpoint> link;
  std::atomic<bool> serve_queued = false;
};

// This process has no log of its own (its standard streams lead nowhere): what it logs on its
// main thread goes to the plug-in, whose log names it "editor_host::...". Lines of other
// threads are dropped rather than raced onto the link.
class LinkLogger final : public zorv_log::Logger {
 public:
  explicit LinkLogger(sylk_remote::Endpoint& link)
      : link_(link), main_thread_(std::this_thread::get_id()) {}
  bool enabled(zorv_log::Level level, std::string_view) const override {
    return level <= zorv_log::Level::Info;
  }
  void log(const zorv_log::Record& record) override {
    if (std::this_thread::get_id() != main_thread_) return;
    sylk_remote::Writer w;
    w.u8(static_cast<uint8_t>(record.level)).bytes(record.target).bytes(record.message);
    link_.post(sylk_remote::Op::Log, w.take());
  }
  void flush() override {}

 private:
  sylk_remote::Endpoint& link_;
  const std::thread::id main_thread_;
};

// What the plug-in answers from without asking again.
sylk_remote::EditorHostFacts facts(const base::Status<std::string>& started, sylk::Backend& backend) {
  sylk_remote::EditorHostFacts out;
  if (!started.ok()) {
    out.not_ready = started.error();
    return out;
  }
  out.engine_version = backend.engine_version();
  out.downloads_folder = backend.downloads_folder();
  out.scale_factor = sylk_webkitgtk::display_scale(backend).value_or(1.0);
  out.cursors = sylk_webkitgtk::available_cursors(backend, sylk::css_cursor_names());
  return out;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks from outside hold a page at a moment of its load (ServerHooks::page_moment), to crash
// its process there: while the file named by SYLK_EDITOR_HOST_HOLD says the moment, this
// process writes "held <moment>" into it and waits, its loop and with it the page, until the
// file says anything else or is gone. One hold for each time the file is written.
void hold_at(const std::string& path, std::string_view moment) {
  if (file_text(path) != moment) return;
  const std::string held = "held " + std::string(moment);
  std::ofstream(path, std::ios::trunc) << held;
  while (file_text(path) == held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Whether WebKit paints its views without compositing, as it does when told so from outside
// (any value but "0", as WebKit reads it).
bool views_paint_in_software() {
  const char* value = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return value != nullptr && std::string_view(value) != "0";
}

gboolean serve(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->serve_queued = false;
  if (host->link->serve(kMessagesPerTurn)) {
    host->serve_queued = true;
    return G_SOURCE_CONTINUE;
  }
  if (host->link->broken()) g_main_loop_quit(host->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  // The page hears every answer and every pushed message of the link as a script of its own,
  // which WebKit compiles, and its collector frees compiled scripts only in a full collection,
  // which its heuristics seldom run: with the meters moving (over a hundred scripts a second)
  // the web process grew by about 30 MB a minute. With every collection a full one it stays
  // level; the page's heap is small, so a full collection costs little. Set before anything
  // else runs, for the web engine's processes to inherit; a value given from outside stays.
  setenv("JSC_useGenerationalGC", "0", 0);
  // GDK probes GLX as it opens the display, loading Mesa's driver (with LLVM, the largest
  // library of the start after WebKit's own) before WebKit can start its processes, for GL
  // drawing that nothing here does while WebKit paints its views in software: there the probe
  // only delays every editor's first paint. With compositing the view's frames may come through
  // GL, so GDK keeps it. Set before GTK starts; a value set from outside stays.
  if (views_paint_in_software()) setenv("GDK_GL", "disable", 0);
  // The copy the plug-in started this program through: kept open for as long as it runs, as
  // the shared lock on it tells other builds of the plug-in not to remove it; the web engine's
  // processes do not run it, so they do not inherit it.
  fcntl(kCopyFd, F_SETFD, FD_CLOEXEC);
  // Started through a descriptor, the process would be named "4".
  prctl(PR_SET_NAME, "editor-host");
  // The socket's end is the signal to go; the parent's death is a second line, for a link
  // that some other process still holds open.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;

  Host host;
  host.loop = g_main_loop_new(nullptr, FALSE);
  // Only this process holds the link: the web engine's own processes must not keep it open
  // after this one ended, or the plug-in would not see the end.
  fcntl(kLinkFd, F_SETFD, FD_CLOEXEC);
  host.link = std::make_unique<sylk_remote::Endpoint>(kLinkFd, [&host] {
    if (!host.serve_queued.exchange(true)) g_idle_add(serve, &host);
  });

  LinkLogger logger(*host.link);
  zorv_log::set_logger(&logger);
  zorv_log::set_max_level(zorv_log::Level::Info);

  const base::Status<std::string> started = sylk_webkitgtk::start_platform();
  std::shared_ptr<sylk::Backend> backend = sylk_webkitgtk::make_backend();
  std::function<void(std::string_view)> page_moment;
  if (const char* hold = std::getenv("SYLK_EDITOR_HOST_HOLD")) {
    page_moment = [path = std::string(hold)](std::string_view moment) { hold_at(path, moment); };
  }
  {
    sylk_remote::BackendServer server(
        *backend, *host.link,
        {.facts = [&started, &backend] { return facts(started, *backend); },
         .view_cursor = [&backend](sylk::ViewId id) {
           return sylk_webkitgtk::view_cursor(*backend, id);
         },
         .last_view_removed = [&host] { g_main_loop_quit(host.loop); },
         .page_moment = std::move(page_moment)});
    sylk_webkitgtk::set_pointer_observer(
        *backend, [&server](sylk::PhysicalPosition p) { server.pointer_moved(p); });
    g_main_loop_run(host.loop);
    sylk_webkitgtk::set_pointer_observer(*backend, {});
    zorv_log::clear_logger(&logger);
    host.link->close();
  }
  // Let GTK finish what the removals started, then leave without running the libraries'
  // exit handlers, which may expect a display that is gone.
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  _exit(0);
}
