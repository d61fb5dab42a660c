/* The CLAP 1.2.2 C ABI as this project speaks it: version record, calling convention, ids
 * and the layout checks shared by every declaration. Plain C and C++; no code, any thread. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

#ifdef __cplusplus
#define CLAP_EXTERN_C_BEGIN extern "C" {
#define CLAP_EXTERN_C_END }
#define CLAP_ABI_STATIC_ASSERT(cond, message) static_assert(cond, message)
#else
#define CLAP_EXTERN_C_BEGIN
#define CLAP_EXTERN_C_END
#define CLAP_ABI_STATIC_ASSERT(cond, message) _Static_assert(cond, message)
#endif

/* Thread markers on each callback say who may call it, as the CLAP rules have it:
 *   [main-thread]   only on the host's main thread (the GUI thread);
 *   [audio-thread]  only on the thread the host processes the instance on;
 *   [any-thread]    on any thread, one call at a time per object;
 *   [thread-safe]   on any thread, also concurrently with other calls;
 *   [active], [!active], [processing] and [being-activated] add the instance's state. */

/* Layouts are pinned for the one platform the bundle ships on (64-bit pointers, natural
 * alignment); a build that breaks one of these checks would hand hosts garbage. */
#define CLAP_ABI_PIN_SIZE(type, bytes) \
  CLAP_ABI_STATIC_ASSERT(sizeof(type) == (bytes), #type " size")
#define CLAP_ABI_PIN_OFFSET(type, field, at) \
  CLAP_ABI_STATIC_ASSERT(offsetof(type, field) == (at), #type "." #field " offset")

CLAP_EXTERN_C_BEGIN

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 2

typedef struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_INIT \
  { (uint32_t)CLAP_VERSION_MAJOR, (uint32_t)CLAP_VERSION_MINOR, (uint32_t)CLAP_VERSION_REVISION }

/* Hosts and plug-ins of major version 0 predate the stable ABI and are not compatible. */
static inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

typedef uint32_t clap_id;
#define CLAP_INVALID_ID UINT32_MAX

/* Fixed text buffer sizes of the records that carry names and module paths. */
#define CLAP_NAME_SIZE 256
#define CLAP_PATH_SIZE 1024

CLAP_ABI_PIN_SIZE(clap_version_t, 12);
CLAP_ABI_PIN_OFFSET(clap_version_t, major, 0);
CLAP_ABI_PIN_OFFSET(clap_version_t, minor, 4);
CLAP_ABI_PIN_OFFSET(clap_version_t, revision, 8);

CLAP_EXTERN_C_END
