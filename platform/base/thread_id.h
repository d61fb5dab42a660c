// Process-unique thread numbers, handed out from 1 on first use by each thread and never
// reused; displayed as "ThreadId(N)". Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace base {

uint64_t current_thread_number();
std::string current_thread_id_text();         // "ThreadId(N)"
std::string thread_id_text(uint64_t number);  // "ThreadId(number)"

}  // namespace base
