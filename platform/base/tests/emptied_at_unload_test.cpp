#include "base/emptied_at_unload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "base/no_destroy.h"

namespace {

// A table as the modules keep them: never destroyed, registered on its first use.
struct Names {
  std::mutex mutex;
  std::set<std::string> names;
};

Names& names() {
  static base::NoDestroy<Names> table;
  static base::EmptiedAtUnload at_unload(
      "test names",
      [] {
        std::lock_guard lock(table.get().mutex);
        table.get().names.clear();
      },
      [] {
        std::lock_guard lock(table.get().mutex);
        return table.get().names.size();
      });
  return table.get();
}

void add(const std::string& name) {
  std::lock_guard lock(names().mutex);
  names().names.insert(name);
}

// How many times the table is registered, and what it holds.
std::pair<size_t, size_t> registered_and_held() {
  const auto tables = base::tables_emptied_at_unload();
  size_t registered = 0;
  size_t held = 0;
  for (const auto& [name, entries] : tables) {
    if (name != "test names") continue;
    ++registered;
    held = entries;
  }
  return {registered, held};
}

// Filled, emptied by the last unload, filled again by the next load's use, and emptied again:
// registered once all along.
TEST(EmptiedAtUnload, TheLastUnloadEmptiesEveryRegisteredTableEachTime) {
  add("a");
  add("b");
  EXPECT_EQ(registered_and_held(), std::make_pair(size_t{1}, size_t{2}));
  base::empty_tables_at_unload();
  EXPECT_EQ(registered_and_held(), std::make_pair(size_t{1}, size_t{0}));
  add("c");
  EXPECT_EQ(registered_and_held(), std::make_pair(size_t{1}, size_t{1}));
  base::empty_tables_at_unload();
  EXPECT_EQ(registered_and_held(), std::make_pair(size_t{1}, size_t{0}));
}

}  // namespace
