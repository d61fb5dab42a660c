// Which thread is the host's main (GUI) thread. A CLAP host that offers clap.thread-check
// decides; without one it is the process's initial thread. The query is registered by the
// CLAP adapter and read on any thread.
#pragma once

namespace base {

// Answers whether the calling thread is the host's main thread; `context` is what was
// registered with it (the host record).
using MainThreadQuery = bool (*)(const void* context);

// Registers the host's answer for the whole process; a null query goes back to the
// initial-thread rule. Any thread; the last registration wins. Returns once no thread runs
// the query registered before any more, so its context may be freed afterwards.
void set_main_thread_query(MainThreadQuery query, const void* context);

// True on the host's main thread. Any thread, lock-free.
bool is_main_thread();

// True on the process's initial thread (the thread whose id is the process id).
bool is_initial_thread();

}  // namespace base
