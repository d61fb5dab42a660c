#include "clap_test_host_editor/glib_host_loop.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <chrono>

namespace clap_test_host_editor {
namespace {

using Clock = std::chrono::steady_clock;

// What the host's sources of one iteration share.
struct Pass {
  clap_test_host::TestHost* host;
  const clap_plugin_t* plugin;
  int* nested;
  int callbacks = 0;

  // Every source of the host begins here.
  void entered() {
    if (host->in_plugin_callback()) ++*nested;
  }
};

struct FdWatch {
  Pass* pass;
  pollfd* fd;
};

gboolean on_host_fd(gint, GIOCondition condition, gpointer data) {
  auto* watch = static_cast<FdWatch*>(data);
  watch->pass->entered();
  short revents = 0;
  if ((condition & G_IO_IN) != 0) revents |= POLLIN;
  if ((condition & G_IO_OUT) != 0) revents |= POLLOUT;
  if ((condition & G_IO_HUP) != 0) revents |= POLLHUP;
  if ((condition & G_IO_ERR) != 0) revents |= POLLERR;
  watch->fd->revents = revents;
  return G_SOURCE_REMOVE;
}

// Runs `call` (one plug-in callback, made from inside a source's dispatch as a GLib host makes
// it) with a probe of the host's ready at once at a high
// priority: any turn of the host's context inside the callback runs it.
template <class Call>
void probed(Pass& pass, Call call) {
  GSource* probe = g_idle_source_new();
  g_source_set_priority(probe, G_PRIORITY_HIGH);
  g_source_set_callback(
      probe, [](gpointer data) { static_cast<Pass*>(data)->entered(); return gboolean(G_SOURCE_CONTINUE); },
      &pass, nullptr);
  g_source_attach(probe, nullptr);
  call();
  g_source_destroy(probe);
  g_source_unref(probe);
}

GSource* attach(GSource* source) {
  g_source_attach(source, nullptr);
  return source;
}

// GLib's poll function takes no data of its own: the loop in use and what its poll reports to.
const clap_test_host::TestHost* g_polling_host = nullptr;
HostTurns* g_polling_turns = nullptr;

gint timed_poll(GPollFD* fds, guint count, gint timeout_ms) {
  const bool hosts_wait = !g_polling_host->in_plugin_callback();
  if (hosts_wait) g_polling_turns->entering_wait(HostTurns::Clock::now());
  const gint ready = g_poll(fds, count, timeout_ms);
  if (hosts_wait) g_polling_turns->left_wait(HostTurns::Clock::now());
  return ready;
}

}  // namespace

GlibHostLoop::GlibHostLoop(const clap_test_host::TestHost& host, HostTurns& turns) {
  g_polling_host = &host;
  g_polling_turns = &turns;
  g_main_context_set_poll_func(nullptr, timed_poll);
}

GlibHostLoop::~GlibHostLoop() {
  g_main_context_set_poll_func(nullptr, nullptr);
  g_polling_host = nullptr;
  g_polling_turns = nullptr;
}

int GlibHostLoop::turn(clap_test_host::TestHost& host, const clap_plugin_t* plugin,
                       int timeout_ms, std::vector<pollfd>& extra) {
  Clock::time_point wake = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  if (auto due = host.next_timer_due()) wake = std::min(wake, *due);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());

  Pass pass{&host, plugin, &nested_};
  std::vector<GSource*> sources;
  GSource* timeout = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(0, wait.count())));
  g_source_set_callback(
      timeout,
      [](gpointer data) {
        auto* p = static_cast<Pass*>(data);
        p->entered();
        probed(*p, [&] { p->callbacks += p->host->fire_due_timers(p->plugin); });
        return gboolean(G_SOURCE_REMOVE);
      },
      &pass, nullptr);
  sources.push_back(attach(timeout));
  GSource* request = g_unix_fd_source_new(host.callback_request_fd(), G_IO_IN);
  g_source_set_callback(
      request,
      G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) {
        auto* p = static_cast<Pass*>(data);
        p->entered();
        probed(*p, [&] { p->callbacks += p->host->answer_callback_request(p->plugin) ? 1 : 0; });
        return gboolean(G_SOURCE_REMOVE);
      }),
      &pass, nullptr);
  sources.push_back(attach(request));
  std::vector<FdWatch> watches(extra.size());
  for (size_t i = 0; i < extra.size(); ++i) {
    extra[i].revents = 0;
    watches[i] = {&pass, &extra[i]};
    GSource* source = g_unix_fd_source_new(
        extra[i].fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(on_host_fd), &watches[i], nullptr);
    sources.push_back(attach(source));
  }

  g_main_context_iteration(nullptr, TRUE);
  for (GSource* source : sources) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  return pass.callbacks;
}

}  // namespace clap_test_host_editor
