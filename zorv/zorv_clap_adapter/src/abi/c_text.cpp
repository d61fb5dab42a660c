#include "zorv_clap_adapter/src/abi/c_text.h"

#include <algorithm>
#include <cstring>

#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_log/log.h"

namespace zorv_clap_adapter::abi {

void copy_into_field(char* field, size_t size, std::string_view text) {
  if (size == 0) return;
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

bool write_c_str_buffer(char* buffer, uint32_t capacity, std::string_view text) {
  if (capacity == 0 || buffer == nullptr) {
    ZLOG_WARN(kFfiTarget, "ffi.write_c_str_buffer: invalid output buffer capacity={} text_len={}",
              capacity, text.size());
    return false;
  }
  const size_t n = std::min<size_t>(capacity - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

}  // namespace zorv_clap_adapter::abi
