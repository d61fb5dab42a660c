// The instance's notice counter, which numbers the editor's events and the relayed latency
// events so that the page can tell a new event from a replayed older one. One per plug-in
// instance, shared by the editor, the GUI factory and the custom-event encoder; it starts at 0
// and only grows, also across editor windows. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace brimlet_plugin::gui {

using NoticeCounter = std::atomic<uint64_t>;

// The number of the next event: the first of an instance is 1.
inline uint64_t take_notice_number(NoticeCounter& counter) {
  return counter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

}  // namespace brimlet_plugin::gui
