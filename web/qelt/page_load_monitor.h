// How far a web view's page has loaded, fed by the web-view host's page-load events. Copies
// share one state: the web view, its page-load handler and whoever watches the page (page
// diagnostics) each hold one. Run-loop thread only, except for reading `PageDocuments`.
#pragma once

#include <atomic>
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

// Which document a web view shows: the number of navigations it has committed, 0 before the
// first. Every commit starts a new document, whose page numbers its calls and channels afresh,
// so whatever answers the page must know which document it answers. Only the monitor advances
// the count (on the run-loop thread); any thread may read it.
class PageDocuments {
 public:
  // A count that stays at 0 (no monitor behind it).
  PageDocuments() = default;
  uint64_t current() const { return count_ ? count_->load(std::memory_order_acquire) : 0; }

 private:
  friend class PageLoadMonitor;
  explicit PageDocuments(std::shared_ptr<const std::atomic<uint64_t>> count)
      : count_(std::move(count)) {}
  std::shared_ptr<const std::atomic<uint64_t>> count_;
};

class PageLoadMonitor {
 public:
  // A new state, NotStarted.
  PageLoadMonitor();

  // The state becomes that of the event, whatever it was (a new navigation starts again
  // after Finished); logged at info level. A commit also starts the next document.
  void record(sylk::PageLoadEvent event);
  PageLoadState state() const { return state_->state; }
  // The document count this monitor advances.
  PageDocuments documents() const;

 private:
  struct Shared {
    PageLoadState state = PageLoadState::NotStarted;
    std::atomic<uint64_t> documents{0};
  };
  std::shared_ptr<Shared> state_;
};

}  // namespace qelt
