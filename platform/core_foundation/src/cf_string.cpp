#include "core_foundation/cf_string.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core_foundation/src/cf_object.h"

struct __CFString : core_foundation::detail::CfObject {
  std::u16string units;
};

namespace {

// Appends the UTF-16 form of `text`; false when `text` is not valid UTF-8.
bool decode_utf8(const unsigned char* text, std::u16string& out) {
  while (*text != 0) {
    uint32_t c = *text;
    int extra = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, c &= 0x07, min = 0x10000;
    } else {
      return false;
    }
    ++text;
    for (int i = 0; i < extra; ++i, ++text) {
      if ((*text & 0xC0) != 0x80) return false;
      c = (c << 6) | (*text & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// Appends the UTF-8 form of `units`; false on an unpaired surrogate.
bool encode_utf8(const std::u16string& units, std::string& out) {
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace

extern "C" {

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* c_str,
                                      CFStringEncoding encoding) {
  if (c_str == nullptr || encoding != kCFStringEncodingUTF8) return nullptr;
  auto* string = new (std::nothrow) __CFString();
  if (string == nullptr) return nullptr;
  if (!decode_utf8(reinterpret_cast<const unsigned char*>(c_str), string->units)) {
    delete string;
    return nullptr;
  }
  return string;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars,
                                         CFIndex num_chars) {
  if (num_chars < 0 || (chars == nullptr && num_chars > 0)) return nullptr;
  auto* string = new (std::nothrow) __CFString();
  if (string == nullptr) return nullptr;
  string->units.assign(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(num_chars));
  return string;
}

CFIndex CFStringGetLength(CFStringRef string) {
  return string == nullptr ? 0 : static_cast<CFIndex>(string->units.size());
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0 || encoding != kCFStringEncodingUTF8) return kCFNotFound;
  // A UTF-16 code unit never needs more than three UTF-8 bytes (a surrogate pair: four
  // bytes for two units).
  if (length > std::numeric_limits<CFIndex>::max() / 3) return kCFNotFound;
  return length * 3;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex buffer_size,
                           CFStringEncoding encoding) {
  if (string == nullptr || buffer == nullptr || buffer_size <= 0 ||
      encoding != kCFStringEncodingUTF8) {
    return false;
  }
  std::string bytes;
  if (!encode_utf8(string->units, bytes)) return false;
  if (static_cast<CFIndex>(bytes.size()) + 1 > buffer_size) return false;
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  return true;
}

}  // extern "C"
