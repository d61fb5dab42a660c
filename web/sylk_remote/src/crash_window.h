// The crash window: the crashes of the page's process and of the editor host that count for
// closing the editor. What the proxy does with it (closing the editor, the page's start limit)
// is in crash_window.cpp; the link that hears of the crashes is in proxy_link.cpp, the views
// rebuilt after one in proxy_views.cpp. GUI thread only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sylk_remote::proxy {

using Clock = std::chrono::steady_clock;

// The crashes of the last kCrashWindow.
class CrashWindow {
 public:
  // Notes a crash at `now`; true when it is the kCrashesThatClose-th within the window.
  bool closes(Clock::time_point now);

 private:
  std::vector<Clock::time_point> crashes_;
};

// Why the editor is closed when a crash was one too many.
std::string too_many_crashes();

}  // namespace sylk_remote::proxy
