// Texts handed to hosts in fixed C buffers: cut by bytes (even inside a multi-byte
// character) and always NUL-terminated. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorv_clap_adapter::abi {

// Clears the field and copies at most size - 1 bytes of `text`.
void copy_into_field(char* field, size_t size, std::string_view text);

// Copies at most capacity - 1 bytes and a NUL; false (with a warning) for a null buffer or
// a zero capacity.
bool write_c_str_buffer(char* buffer, uint32_t capacity, std::string_view text);

}  // namespace zorv_clap_adapter::abi
