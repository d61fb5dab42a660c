#include "base/emptied_at_unload.h"

#include <mutex>

namespace base {
namespace {

// The registrations, newest first. Both are in place before any code runs and hold nothing
// on the heap.
// Guards the list; held while the tables are emptied or read, so taken before any table's lock
// (a table registers on its first use, before it takes its own).
constinit std::mutex g_mutex;
constinit EmptiedAtUnload* g_newest = nullptr;

}  // namespace

EmptiedAtUnload::EmptiedAtUnload(std::string_view name, void (*empty)(), size_t (*held)())
    : name_(name), empty_(empty), held_(held) {
  std::lock_guard lock(g_mutex);
  next_ = g_newest;
  g_newest = this;
}

void empty_tables_at_unload() {
  std::lock_guard lock(g_mutex);
  for (EmptiedAtUnload* table = g_newest; table != nullptr; table = table->next_) table->empty_();
}

std::vector<std::pair<std::string_view, size_t>> tables_emptied_at_unload() {
  std::vector<std::pair<std::string_view, size_t>> tables;
  std::lock_guard lock(g_mutex);
  for (EmptiedAtUnload* table = g_newest; table != nullptr; table = table->next_) {
    tables.emplace_back(table->name_, table->held_());
  }
  return tables;
}

}  // namespace base
