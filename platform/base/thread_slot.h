// One object of type T per thread, made on the thread's first use and destroyed when that
// thread ends, or earlier on request. A thread_local object with a destructor would do the
// same, but the C++ runtime then holds its library open for as long as the thread lives, so
// a plug-in used on a host's long-lived thread could never be unloaded; a thread-specific key
// holds no such reference. Objects of threads still alive when the slot goes (a static slot
// goes as its library is unloaded or the process exits) are left, not destroyed: their
// threads may be inside them, and what they hold may need objects that went before the slot.
// Owners that must leave nothing behind end their thread's object with `reset_here` first.
// Objects go in the order their threads end; keep what must go in a given order in one T.
// Any thread.
#pragma once

#include <pthread.h>


namespace base {

template <class T>
class ThreadSlot {
 public:
  ThreadSlot() { pthread_key_create(&key_, &ThreadSlot::thread_ended); }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  ~ThreadSlot() { pthread_key_delete(key_); }

  // The calling thread's object, made now if it has none.
  T& get() {
    if (auto* held = static_cast<Held*>(pthread_getspecific(key_))) return held->value;
    auto* held = new Held{this, T{}};
    pthread_setspecific(key_, held);
    return held->value;
  }

  // Destroys the calling thread's object, if it has one; the next `get` makes a new one.
  // Not from inside the object.
  void reset_here() {
    if (auto* held = static_cast<Held*>(pthread_getspecific(key_))) thread_ended(held);
  }

 private:
  struct Held {
    ThreadSlot* slot;
    T value;
  };

  // At a thread's end the key's value is cleared before this is called; it is put back while
  // the object goes, so that its members' destructors find the rest of it, as they would a
  // thread_local's.
  static void thread_ended(void* value) {
    auto* held = static_cast<Held*>(value);
    ThreadSlot* slot = held->slot;
    pthread_setspecific(slot->key_, held);
    delete held;
    pthread_setspecific(slot->key_, nullptr);
  }

  pthread_key_t key_{};
};

}  // namespace base
