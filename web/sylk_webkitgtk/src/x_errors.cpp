#include "sylk_webkitgtk/src/x_errors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::x_errors";

// X's error codes (Xlib's macros of these names are not used: they rewrite plain words).
constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kBadPixmap = 4;
constexpr unsigned char kBadMatch = 8;
constexpr unsigned char kBadDrawable = 9;

const Api* g_api = nullptr;
XErrorHandler g_previous = nullptr;

// The resources whose errors were said lately: the toolkit's requests that name one gone window
// or pixmap (drawing on it, asking where it is, ...) are said once.
class SaidLately {
 public:
  SaidLately() { said_.fill(~0UL); }  // no resource's id
  // Whether `resource` is new; it is remembered from now on.
  bool first(unsigned long resource) {
    std::lock_guard lock(mutex_);
    if (std::find(said_.begin(), said_.end(), resource) != said_.end()) return false;
    said_[next_] = resource;
    next_ = (next_ + 1) % said_.size();
    return true;
  }

 private:
  std::mutex mutex_;
  std::array<unsigned long, 16> said_;
  size_t next_ = 0;
};
SaidLately g_said;

// How many HidingOrClosing are alive. The handler runs wherever Xlib reads an error.
std::atomic<int> g_hiding_or_closing{0};

// BadWindow, BadPixmap and BadDrawable say by the protocol that what the request named is not
// there. A BadMatch says so only while a view takes its windows out of view: at any other time
// it may just as well be a request of ours that the server refuses on something live.
bool names_something_gone(unsigned char code) {
  if (code == kBadMatch) return g_hiding_or_closing.load(std::memory_order_relaxed) > 0;
  return code == kBadWindow || code == kBadPixmap || code == kBadDrawable;
}

int on_x_error(::Display* display, XErrorEvent* error) {
  // Xlib names a core error from its own table and its error database file, asking the server
  // nothing (a handler may send no request).
  char text[128] = {};
  g_api->XGetErrorText(display, error->error_code, text, sizeof text - 1);
  if (names_something_gone(error->error_code)) {
    if (g_said.first(error->resourceid)) {
      ZLOG_DEBUG(kLogTarget, "X error on something gone, ignored: {} of request {}.{} on {:#x}",
                 text, error->request_code, error->minor_code, error->resourceid);
    }
    return 0;
  }
  if (error->error_code == kBadMatch) {
    // A fault of ours that the user's log must show, once per resource: a request refused on
    // every frame would fill the log. GDK's handler would end the process.
    if (g_said.first(error->resourceid)) {
      ZLOG_WARN(kLogTarget,
                "X error of a request of ours, ignored: {} of request {}.{} on {:#x} (serial {})",
                text, error->request_code, error->minor_code, error->resourceid, error->serial);
    }
    return 0;
  }
  ZLOG_WARN(kLogTarget, "X error: {} of request {}.{} on {:#x} (serial {})", text,
            error->request_code, error->minor_code, error->resourceid, error->serial);
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

}  // namespace

void install_x_error_handler(const Api& api) {
  g_api = &api;
  g_previous = api.XSetErrorHandler(&on_x_error);
}

HidingOrClosing::HidingOrClosing() { g_hiding_or_closing.fetch_add(1, std::memory_order_relaxed); }

HidingOrClosing::~HidingOrClosing() { g_hiding_or_closing.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace sylk_webkitgtk
