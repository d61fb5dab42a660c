// Process-wide tables that fill as the plug-in works (waits shared by file, keys worked out
// once) and live in never-destroyed statics (base::NoDestroy), because threads of ours may
// still use them while the process exits. Unloading a bundle takes such statics with it, but
// not what they hold on the heap: each table registers here how to empty itself, and the
// code's last unload, once no thread of ours runs, empties them all. Registering allocates
// nothing. Any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// One table's registration: a static beside the table, made on the table's first use and
// never destroyed.
class EmptiedAtUnload {
 public:
  // `empty` drops everything the table holds, `held` tells how many entries it holds now;
  // both take the table's own lock.
  EmptiedAtUnload(std::string_view name, void (*empty)(), size_t (*held)());
  EmptiedAtUnload(const EmptiedAtUnload&) = delete;
  EmptiedAtUnload& operator=(const EmptiedAtUnload&) = delete;

 private:
  friend void empty_tables_at_unload();
  friend std::vector<std::pair<std::string_view, size_t>> tables_emptied_at_unload();

  std::string_view name_;
  void (*empty_)();
  size_t (*held_)();
  EmptiedAtUnload* next_ = nullptr;
};

// Empties every registered table: for the code's last unload, once nothing of ours uses them.
void empty_tables_at_unload();

// Each registered table's name and how many entries it holds now.
std::vector<std::pair<std::string_view, size_t>> tables_emptied_at_unload();

}  // namespace base
