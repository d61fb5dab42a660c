/*
 * Plays the source's side of a drag: each step sends the target a client message, and enter, move
 * and drop then wait in await for the answer. While waiting, await also hands over the list when
 * the target asks for the selection this object's window owns. enter must come first, since it
 * stores the target that later messages go to.
 */
#include "uri_drag_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

#include "gui_fixture.h"

namespace sylk_webkitgtk::testing {
namespace {

constexpr long kVersion = 5;

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, 0); }

}  // namespace

UriDragSource::UriDragSource(std::string uri_list) : uri_list_(std::move(uri_list)) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("no X display (run the test under Xvfb)");
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  // A target asks this selection's owner for the data, so ownership must stand before the first
  // enter; XSync returns only once the server has handled the request.
  XSetSelectionOwner(display_, atom(display_, "XdndSelection"), window_, CurrentTime);
  XSync(display_, 0);
}

UriDragSource::~UriDragSource() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void UriDragSource::send(unsigned long type, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target_;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(window_);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  // With an empty event mask the server delivers to the client that created the target window.
  XSendEvent(display_, target_, 0, NoEventMask, &event);
  XFlush(display_);
}

std::optional<long> UriDragSource::await(unsigned long type, int field) {
  std::optional<long> answer;
  const Atom uri_list = atom(display_, "text/uri-list");
  pump_until(
      [&] {
        // XNextEvent blocks on an empty queue and would stall the loop this wait is turning, hence
        // the XPending check.
        while (!answer && XPending(display_) > 0) {
          XEvent event{};
          XNextEvent(display_, &event);
          if (event.type == ClientMessage && event.xclient.message_type == type) {
            answer = event.xclient.data.l[field];
          } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // Property 0 refuses the request. Only text/uri-list replaces it, after the data is
            // stored, because the requestor reads the property once notified.
            reply.xselection.property = 0;
            if (request.target == uri_list) {
              XChangeProperty(display_, request.requestor, request.property, uri_list, 8,
                              PropModeReplace,
                              reinterpret_cast<const unsigned char*>(uri_list_.data()),
                              static_cast<int>(uri_list_.size()));
              reply.xselection.property = request.property;
            }
            XSendEvent(display_, request.requestor, 0, NoEventMask, &reply);
            XFlush(display_);
          }
        }
        return answer.has_value();
      },
      std::chrono::seconds(10));
  return answer;
}

std::optional<bool> UriDragSource::enter(unsigned long target, int x, int y) {
  target_ = target;
  // The version sits in the top byte: 5 << 24 is 0x05000000. The low bit stays 0, which says the
  // message itself lists all offered types.
  send(atom(display_, "XdndEnter"), kVersion << 24,
       static_cast<long>(atom(display_, "text/uri-list")), 0, 0);
  return move(x, y);
}

std::optional<bool> UriDragSource::move(int x, int y) {
  // x takes the high 16 bits and y the low: (50, 40) becomes 3276840. y must lie within 0 to 65535
  // or it would change x.
  send(atom(display_, "XdndPosition"), 0, (long{x} << 16) | y, CurrentTime,
       static_cast<long>(atom(display_, "XdndActionCopy")));
  const std::optional<long> status = await(atom(display_, "XdndStatus"), 1);
  if (!status) return std::nullopt;
  return (*status & 1) != 0;
}

std::optional<bool> UriDragSource::drop() {
  send(atom(display_, "XdndDrop"), 0, CurrentTime, 0, 0);
  // The target usually fetches the list between the drop and this message, and await serves that
  // request on the way.
  const std::optional<long> finished = await(atom(display_, "XdndFinished"), 1);
  if (!finished) return std::nullopt;
  return (*finished & 1) != 0;
}

void UriDragSource::leave() { send(atom(display_, "XdndLeave"), 0, 0, 0, 0); }

}  // namespace sylk_webkitgtk::testing
