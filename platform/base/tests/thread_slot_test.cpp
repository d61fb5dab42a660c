#include "base/thread_slot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Records, in a list shared by all of them, the value each object held when it went.
struct Recorded {
  std::vector<int>* gone = nullptr;
  int value = 0;
  ~Recorded() {
    if (gone != nullptr) gone->push_back(value);
  }
  void record_in(std::vector<int>& list, int as) {
    gone = &list;
    value = as;
  }
};

TEST(ThreadSlot, EachThreadHasItsOwnObjectWhichGoesWithTheThreadOrOnRequest) {
  std::vector<int> gone;
  base::ThreadSlot<Recorded> slot;
  Recorded& mine = slot.get();
  mine.record_in(gone, 1);
  EXPECT_EQ(&slot.get(), &mine);

  std::thread([&] {
    EXPECT_EQ(slot.get().gone, nullptr);  // a new one of its own
    slot.get().record_in(gone, 2);
  }).join();
  EXPECT_EQ(gone, std::vector<int>{2});

  slot.reset_here();
  EXPECT_EQ(gone, (std::vector<int>{2, 1}));
  EXPECT_EQ(slot.get().gone, nullptr);  // made again
  slot.reset_here();
  EXPECT_EQ(gone, (std::vector<int>{2, 1}));
}

// What a thread's object holds goes while the rest of that object is still there, and is
// found by the thread under the slot.
struct Parts;
base::ThreadSlot<Parts>* g_parts = nullptr;
bool g_found = false;

struct Inner {
  bool armed = false;
  ~Inner();
};
struct Parts {
  int marker = 0;
  Inner inner;
};
Inner::~Inner() {
  if (armed) g_found = g_parts->get().marker == 7;
}

TEST(ThreadSlot, AtItsThreadsEndTheObjectIsStillFoundWhileItGoes) {
  base::ThreadSlot<Parts> parts;
  g_parts = &parts;
  std::thread([&] {
    parts.get().marker = 7;
    parts.get().inner.armed = true;
  }).join();
  EXPECT_TRUE(g_found);
  g_parts = nullptr;
}

}  // namespace
