#include "sylk_webkitgtk/src/gtk_loop_source.h"

#include <glib.h>

#include <map>
#include <vector>

#include "core_foundation/common_modes_context.h"

namespace sylk_webkitgtk {
namespace {

// Bounds one turn of GTK's context, so that a flood of events cannot hold the thread.
constexpr int kMaxIterationsPerTurn = 8;

// What GTK's context waits on, as learnt in the last prepare.
struct Mirror {
  std::map<int, std::pair<gushort, gpointer>> fds;  // fd -> (events, tag of our source)
  std::vector<GPollFD> queried;
  gint64 deadline = -1;  // monotonic microseconds; -1: none
  bool active = false;
};

struct GtkSource {
  GSource base;
  Mirror* mirror;
};

Mirror& mirror_of(GSource* source) { return *reinterpret_cast<GtkSource*>(source)->mirror; }

void forget_fds(GSource* source, Mirror& m) {
  for (auto& [fd, watch] : m.fds) g_source_remove_unix_fd(source, watch.second);
  m.fds.clear();
}

// Makes our source wait on exactly the descriptors GTK's context waits on.
void mirror_fds(GSource* source, Mirror& m) {
  std::map<int, gushort> wanted;
  for (const GPollFD& p : m.queried) wanted[p.fd] |= p.events;
  for (auto it = m.fds.begin(); it != m.fds.end();) {
    auto w = wanted.find(it->first);
    if (w != wanted.end() && w->second == it->second.first) {
      ++it;
      continue;
    }
    g_source_remove_unix_fd(source, it->second.second);
    it = m.fds.erase(it);
  }
  for (const auto& [fd, events] : wanted) {
    if (m.fds.count(fd) != 0) continue;
    m.fds[fd] = {events, g_source_add_unix_fd(source, fd, static_cast<GIOCondition>(events))};
  }
}

gboolean gtk_prepare(GSource* source, gint* timeout) {
  Mirror& m = mirror_of(source);
  *timeout = -1;
  GMainContext* gtk = g_main_context_default();
  // Owned here means a loop on this thread is turning GTK's context right now, and we run
  // inside one of its sources: that loop is the host's, and it turns GTK itself.
  m.active = !g_main_context_is_owner(gtk) && g_main_context_acquire(gtk);
  if (!m.active) {
    forget_fds(source, m);
    m.deadline = -1;
    return FALSE;
  }
  gint priority = G_MAXINT;
  const gboolean ready = g_main_context_prepare(gtk, &priority);
  gint wait = -1;
  if (m.queried.size() < 8) m.queried.resize(8);
  for (;;) {
    const gint count = g_main_context_query(gtk, G_MAXINT, &wait, m.queried.data(),
                                            static_cast<gint>(m.queried.size()));
    const bool fits = count <= static_cast<gint>(m.queried.size());
    m.queried.resize(static_cast<size_t>(count));
    if (fits) break;
  }
  g_main_context_release(gtk);
  mirror_fds(source, m);
  if (ready) wait = 0;
  m.deadline = wait < 0 ? -1 : g_get_monotonic_time() + gint64{wait} * 1000;
  *timeout = wait;
  return ready;
}

gboolean gtk_check(GSource* source) {
  Mirror& m = mirror_of(source);
  if (!m.active) return FALSE;
  for (const auto& [fd, watch] : m.fds) {
    if (g_source_query_unix_fd(source, watch.second) != 0) return TRUE;
  }
  return m.deadline >= 0 && g_get_monotonic_time() >= m.deadline;
}

gboolean gtk_dispatch(GSource*, GSourceFunc, gpointer) {
  GMainContext* gtk = g_main_context_default();
  if (g_main_context_is_owner(gtk) || !g_main_context_acquire(gtk)) return G_SOURCE_CONTINUE;
  for (int i = 0; i < kMaxIterationsPerTurn && g_main_context_iteration(gtk, FALSE); ++i) {
  }
  g_main_context_release(gtk);
  return G_SOURCE_CONTINUE;
}

void gtk_finalize(GSource* source) { delete reinterpret_cast<GtkSource*>(source)->mirror; }

GSourceFuncs g_gtk_source_funcs = {gtk_prepare, gtk_check, gtk_dispatch, gtk_finalize, nullptr,
                                   nullptr};

}  // namespace

GtkLoopSource::GtkLoopSource()
    : source_(g_source_new(&g_gtk_source_funcs, sizeof(GtkSource))) {
  reinterpret_cast<GtkSource*>(source_)->mirror = new Mirror();
  g_source_set_static_name(source_, "sylk_webkitgtk GTK loop");
  g_source_attach(source_, core_foundation::common_modes_context());
}

GtkLoopSource::~GtkLoopSource() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace sylk_webkitgtk
