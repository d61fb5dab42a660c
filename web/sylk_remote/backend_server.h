// The editor host's side of the link: carries out the plug-in's sylk::Backend calls on the
// real backend and sends each view's events back. The plug-in only posts: a failed step of a
// view's setup is reported back, and questions of a view's events wait a bounded time for the
// plug-in, then take their cautious answer. Runs on the editor host's GUI thread (the thread
// that serves its Endpoint).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sylk/backend.h"
#include "sylk_remote/endpoint.h"
#include "sylk_remote/facts.h"

namespace sylk_remote {

struct ServerHooks {
  // What the editor host tells the plug-in first: whether the web engine runs, and the rest.
  std::function<EditorHostFacts()> facts;
  // What a view's window shows as its cursor, for checks from outside (none: cannot tell).
  std::function<std::optional<std::string>(sylk::ViewId)> view_cursor;
  // The plug-in removed the last view: the editor host has nothing left to do.
  std::function<void()> last_view_removed;
  // Runs at two moments of a page's load, where checks from outside hold the page: "request"
  // right before a request of a view's schemes goes to the plug-in, "commit" right after a
  // view's commit was told to it. None: nothing runs.
  std::function<void(std::string_view moment)> page_moment;
};

class BackendServer {
 public:
  // Installs itself as `link`'s handler, and tells the plug-in the facts; both must outlive it.
  BackendServer(sylk::Backend& backend, Endpoint& link, ServerHooks hooks);
  ~BackendServer();

  // Where the pointer is on the screen (device pixels) while a mouse button is held over a
  // view: the plug-in answers its pointer questions from these.
  void pointer_moved(sylk::PhysicalPosition position);

  size_t view_count() const { return views_.size(); }

 private:
  class ViewForwarder;
  void handle(const Message& message, Writer* answer);
  // Tells the plug-in that a step of view `id`'s setup failed.
  void setup_failed(sylk::ViewId id, const base::Status<sylk::Error>& status);

  sylk::Backend& backend_;
  Endpoint& link_;
  ServerHooks hooks_;
  std::map<sylk::ViewId, std::unique_ptr<ViewForwarder>> views_;
  // Scheme answers whose body is coming in pieces, by view and task.
  std::map<std::pair<sylk::ViewId, sylk::SchemeTaskId>, std::vector<uint8_t>> bodies_;
};

}  // namespace sylk_remote
