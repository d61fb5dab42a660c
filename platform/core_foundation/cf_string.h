// A stand-in for the few CoreFoundation string calls the plug-in makes (the AU host
// identifier), with CoreFoundation's own names and types so that the calling code reads
// and links the same against the real framework on macOS. Any thread; strings are
// immutable and reference-counted.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef long CFIndex;
typedef unsigned char Boolean;
typedef uint32_t CFStringEncoding;
typedef uint16_t UniChar;
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;

#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kCFNotFound ((CFIndex)-1)
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)

// A new string from NUL-terminated bytes in `encoding` (UTF-8 only here); null when the
// bytes are not valid in it. The caller releases it.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* c_str,
                                      CFStringEncoding encoding);
// A new string from UTF-16 code units, taken as they are (unpaired surrogates included,
// as CoreFoundation does). The caller releases it.
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars,
                                         CFIndex num_chars);
// Length in UTF-16 code units.
CFIndex CFStringGetLength(CFStringRef string);
// Bytes that `length` code units may need in `encoding`; kCFNotFound when that overflows.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Copies the string as a NUL-terminated C string; false when it does not fit in
// `buffer_size` bytes or cannot be represented in `encoding`.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex buffer_size,
                           CFStringEncoding encoding);
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

#ifdef __cplusplus
}
#endif
