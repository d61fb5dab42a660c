// A stand-in for the CoreFoundation run-loop calls the plug-in makes, with CoreFoundation's
// names and types, built on GLib main contexts. Each thread has one run loop. Its common
// modes (and the default mode, which is one of them) are a main context of the run loop's
// own (the one the thread pushed as its default, if any; never GLib's global default, which
// belongs to the host and to GTK); every other mode name is a private mode with a main
// context of its own, so that running in it turns only what was added to it.
// Only version-0 sources and one-shot timers exist. Sources and timers may be added,
// removed, signalled and woken from any thread; a run loop runs only on its own thread.
// Perform and timer callbacks are called through GLib's C frames and must not throw.
#pragma once

#include <stdint.h>

#include "core_foundation/cf_string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;  // seconds since 2001-01-01 00:00:00 UTC
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef int32_t SInt32;
typedef CFStringRef CFRunLoopMode;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;

typedef SInt32 CFRunLoopRunResult;
enum {
  kCFRunLoopRunFinished = 1,       // the mode cannot be run here (another thread turns it)
  kCFRunLoopRunStopped = 2,        // CFRunLoopStop ended the run
  kCFRunLoopRunTimedOut = 3,       // the time given ran out
  kCFRunLoopRunHandledSource = 4,  // a source was performed and the caller asked to return
};

// The default mode and the pseudo-mode that stands for all common modes.
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

typedef struct {
  CFIndex version;  // 0
  void* info;
  // Called once when the source is made; what it returns is the info the source keeps.
  const void* (*retain)(const void* info);
  // Called once when the source is freed.
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);  // unused
  Boolean (*equal)(const void* info1, const void* info2);  // unused
  CFHashCode (*hash)(const void* info);  // unused
  void (*schedule)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);  // unused
  void (*cancel)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);  // unused
  void (*perform)(void* info);
} CFRunLoopSourceContext;

typedef struct {
  CFIndex version;  // 0
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);  // unused
} CFRunLoopTimerContext;

typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);

// The calling thread's run loop, made on first use (not retained for the caller).
CFRunLoopRef CFRunLoopGetCurrent(void);

// Turns the calling thread's run loop in `mode` until `seconds` have passed, CFRunLoopStop
// is called, or (when asked) a source has been performed. At least one pass is made, so
// 0 seconds handles what is ready and due without waiting. Runs nest.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);
// Makes a wait of the run loop in any mode return and look at its sources again.
void CFRunLoopWakeUp(CFRunLoopRef rl);
// Ends the innermost CFRunLoopRunInMode of that run loop, if one runs.
void CFRunLoopStop(CFRunLoopRef rl);

// A version-0 source; null for another version. The caller releases it.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order,
                                         CFRunLoopSourceContext* context);
// Marks the source ready: its perform runs once, at the next pass of a run in one of its
// modes (wake the run loop so that a waiting run sees it).
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
// True while the source is added to the run loop in that mode.
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);

// A timer firing once at `fireDate`; null unless `interval` is 0 (only one-shot timers
// exist here). After it fired it is removed from every mode. The caller releases it.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags flags,
                                       CFIndex order, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);
void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

#ifdef __cplusplus
}
#endif
