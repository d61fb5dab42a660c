// The crash window and what closes the editor: counting the crashes of the page's process and
// of the editor host within kCrashWindow, the start limit of a page asked to load, and closing
// the editor for good. The class is in proxy.h; the link that hears of crashes and turns the
// loss into a report is in proxy_link.cpp, the views rebuilt after a crash in proxy_views.cpp,
// the backend's other calls in proxy_backend.cpp.
#include "crash_window.h"

#include <algorithm>

#include <fmt/format.h>

#include "proxy.h"
#include "zorv_log/log.h"

namespace sylk_remote::proxy {
namespace {

sylk::Error gone() { return sylk::Error(sylk::Error::Kind::Io, "the editor host is not running"); }

}  // namespace

bool CrashWindow::closes(Clock::time_point now) {
  std::erase_if(crashes_, [&](Clock::time_point t) { return now - t >= kCrashWindow; });
  crashes_.push_back(now);
  return crashes_.size() >= kCrashesThatClose;
}

std::string too_many_crashes() {
  return fmt::format("the page's process or the editor host ended {} times within {} s",
                     kCrashesThatClose, kCrashWindow.count());
}

Clock::time_point ProxyBackend::now() const {
  return options_.clock ? options_.clock() : Clock::now();
}

base::Status<sylk::Error> ProxyBackend::tell_load(sylk::ViewId id, Op op, Writer w) {
  auto told = tell_status(op, std::move(w));
  if (told.ok()) {
    with_view(id, [this](ViewRecord& v) {
      if (!v.load_asked) v.load_asked = now();
    });
  }
  return told;
}

// A page whose process cannot start or hangs before its first commit leaves the editor blank
// for good while the editor host itself answers: given the time an editor host has to start,
// counted from when it was ready.
std::optional<std::string> ProxyBackend::page_start_overdue() {
  const auto page_now = this->now();
  for (const auto& [id, view] : views_) {
    if (view.load_asked &&
        page_now - std::max(*view.load_asked, ready_at_) > options_.times.start_limit) {
      return fmt::format("the page did not start loading within {} s",
                         std::chrono::duration<double>(options_.times.start_limit).count());
    }
  }
  return std::nullopt;
}

base::Status<sylk::Error> ProxyBackend::closed_or_gone() const {
  if (lost_) return base::ok_status<sylk::Error>();
  return base::err(gone());
}

void ProxyBackend::lose(const std::string& why) {
  if (lost_) return;
  lost_ = true;
  ZLOG_ERROR(kTarget, "the editor is closed: {}", why);
  end_link();
  cancel_check();
  if (options_.on_lost) options_.on_lost(why);
}

}  // namespace sylk_remote::proxy
