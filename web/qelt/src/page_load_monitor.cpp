#include "qelt/page_load_monitor.h"

#include "zorv_log/log.h"

namespace qelt {
namespace {
constexpr std::string_view kTarget = "qelt::page_load";
}  // namespace

std::string_view page_load_state_name(PageLoadState state) {
  switch (state) {
    case PageLoadState::NotStarted:
      return "NotStarted";
    case PageLoadState::Started:
      return "Started";
    case PageLoadState::Finished:
      return "Finished";
  }
  return "NotStarted";
}

PageLoadMonitor::PageLoadMonitor() : state_(std::make_shared<Shared>()) {}

PageDocuments PageLoadMonitor::documents() const {
  return PageDocuments(std::shared_ptr<const std::atomic<uint64_t>>(state_, &state_->documents));
}

void PageLoadMonitor::record(sylk::PageLoadEvent event) {
  PageLoadState next =
      event == sylk::PageLoadEvent::Started ? PageLoadState::Started : PageLoadState::Finished;
  if (zorv_log::enabled(zorv_log::Level::Info, kTarget)) {
    ZLOG_INFO(kTarget, "WebView page load state: {}", page_load_state_name(next));
  }
  state_->state = next;
  if (event == sylk::PageLoadEvent::Started) {
    state_->documents.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace qelt
