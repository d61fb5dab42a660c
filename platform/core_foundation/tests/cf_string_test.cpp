#include "core_foundation/cf_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Copies the way the plug-in does: maximum size for the length, plus one for the NUL.
bool copy_utf8(CFStringRef string, std::string& out) {
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (size == kCFNotFound) return false;
  std::vector<char> buffer(static_cast<size_t>(size) + 1);
  if (!CFStringGetCString(string, buffer.data(), size + 1, kCFStringEncodingUTF8)) return false;
  out = buffer.data();
  return true;
}

TEST(CfString, RoundTripsUtf8ThroughUtf16) {
  for (const char* text : {"", "com.apple.logic.pro", "Gr\xC3\xBC\xC3\x9F" "e",
                           "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xB5 notes"}) {
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    ASSERT_NE(string, nullptr) << text;
    std::string copy;
    EXPECT_TRUE(copy_utf8(string, copy));
    EXPECT_EQ(copy, text);
    CFRelease(string);
  }
  // The surrogate pair counts as two units, as in CoreFoundation.
  CFStringRef emoji = CFStringCreateWithCString(nullptr, "\xF0\x9F\x8E\xB5", kCFStringEncodingUTF8);
  EXPECT_EQ(CFStringGetLength(emoji), 2);
  CFRelease(emoji);
}

TEST(CfString, RefusesWhatCannotBeRepresented) {
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3(", kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xED\xA0\x80", kCFStringEncodingUTF8), nullptr);

  const UniChar lone_surrogate[] = {'a', 0xD800, 'b'};
  CFStringRef broken = CFStringCreateWithCharacters(nullptr, lone_surrogate, 3);
  ASSERT_NE(broken, nullptr);
  char buffer[16];
  EXPECT_FALSE(CFStringGetCString(broken, buffer, sizeof buffer, kCFStringEncodingUTF8));
  CFRelease(broken);

  CFStringRef text = CFStringCreateWithCString(nullptr, "abcd", kCFStringEncodingUTF8);
  EXPECT_FALSE(CFStringGetCString(text, buffer, 4, kCFStringEncodingUTF8));  // no room for NUL
  EXPECT_TRUE(CFStringGetCString(text, buffer, 5, kCFStringEncodingUTF8));
  CFRelease(text);

  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(-1, kCFStringEncodingUTF8), kCFNotFound);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(LONG_MAX / 2, kCFStringEncodingUTF8), kCFNotFound);
}

TEST(CfString, RetainKeepsTheStringAliveUntilTheLastRelease) {
  CFStringRef string = CFStringCreateWithCString(nullptr, "kept", kCFStringEncodingUTF8);
  CFRetain(string);
  CFRelease(string);
  std::string copy;
  EXPECT_TRUE(copy_utf8(string, copy));
  EXPECT_EQ(copy, "kept");
  CFRelease(string);
}

}  // namespace
