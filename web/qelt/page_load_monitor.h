// How far a web view's page has loaded, fed by the web-view host's page-load events. Copies
// share one state: the web view, its page-load handler and whoever watches the page (page
// diagnostics) each hold one. Run-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "sylk/handlers.h"

namespace qelt {

enum class PageLoadState : uint8_t {
  NotStarted = 0,  // no page-load event yet
  Started = 1,     // the last event was a navigation commit
  Finished = 2,    // the last event was a finished navigation
};

// "NotStarted", "Started", "Finished".
std::string_view page_load_state_name(PageLoadState state);

class PageLoadMonitor {
 public:
  // A new state, NotStarted.
  PageLoadMonitor();

  // The state becomes that of the event, whatever it was (a new navigation starts again
  // after Finished); logged at info level.
  void record(sylk::PageLoadEvent event);
  PageLoadState state() const { return *state_; }

 private:
  std::shared_ptr<PageLoadState> state_;
};

}  // namespace qelt
