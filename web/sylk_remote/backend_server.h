// The editor host's side of the link: carries out the plug-in's sylk::Backend calls on the
// real backend and sends each view's events back, answering the plug-in's calls in its own
// loop. Runs on the editor host's GUI thread (the thread that serves its Endpoint).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sylk/backend.h"
#include "sylk_remote/endpoint.h"

namespace sylk_remote {

struct ServerHooks {
  // The answer to a ping: empty when the web engine can run, else why not.
  std::function<std::string()> ready;
  // What a view's window shows as its cursor, for checks from outside (none: cannot tell).
  std::function<std::optional<std::string>(sylk::ViewId)> view_cursor;
  // The plug-in removed the last view: the editor host has nothing left to do.
  std::function<void()> last_view_removed;
};

class BackendServer {
 public:
  // Installs itself as `link`'s handler; both must outlive it.
  BackendServer(sylk::Backend& backend, Endpoint& link, ServerHooks hooks);
  ~BackendServer();

  size_t view_count() const { return views_.size(); }

 private:
  class ViewForwarder;
  void handle(const Message& message, Writer* answer);

  sylk::Backend& backend_;
  Endpoint& link_;
  ServerHooks hooks_;
  std::map<sylk::ViewId, std::unique_ptr<ViewForwarder>> views_;
};

}  // namespace sylk_remote
