#include "core_foundation/run_loop.h"

#include <glib.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_foundation/common_modes_context.h"
#include "core_foundation/src/cf_object.h"
#include "core_foundation/src/common_context.h"
#include "core_foundation/src/context_iteration.h"

using core_foundation::detail::CfObject;

namespace {

constexpr char kCommonModesName[] = "kCFRunLoopCommonModes";
constexpr char kDefaultModeName[] = "kCFRunLoopDefaultMode";

// One CFRunLoopRunInMode in progress; runs nest, the innermost is the one a stop ends.
struct RunFrame {
  std::atomic<bool> stopped{false};
  bool handled_source = false;
  RunFrame* outer = nullptr;
};

// The innermost run of the calling thread, which a performed source marks as handled.
thread_local RunFrame* t_innermost_run = nullptr;

std::string mode_text(CFRunLoopMode mode) {
  if (mode == nullptr) return {};
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(mode), kCFStringEncodingUTF8);
  if (size == kCFNotFound) return {};
  std::string text(static_cast<size_t>(size) + 1, '\0');
  if (!CFStringGetCString(mode, text.data(), size + 1, kCFStringEncodingUTF8)) return {};
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

bool is_common(const std::string& mode) {
  return mode == kCommonModesName || mode == kDefaultModeName;
}

gint64 monotonic_after(double seconds) {
  const gint64 now = g_get_monotonic_time();
  if (!(seconds > 0.0)) return now;
  const double micros = seconds * 1e6;
  if (micros >= static_cast<double>(std::numeric_limits<gint64>::max() - now)) {
    return std::numeric_limits<gint64>::max();
  }
  return now + static_cast<gint64>(micros);
}

int wait_ms_until(gint64 deadline) {
  const gint64 left = deadline - g_get_monotonic_time();
  if (left <= 0) return 0;
  const gint64 ms = (left + 999) / 1000;
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

}  // namespace

struct __CFRunLoop : CfObject {
  __CFRunLoop() {
    common = core_foundation::detail::ref_shared_common_context();
    if (common == nullptr) common = g_main_context_new();
  }
  ~__CFRunLoop() override {
    // Whatever is attached holds a reference on the run loop, so no private mode is left.
    g_main_context_unref(common);
  }

  // The context of a mode, counted as used until release_mode: a private mode's context
  // is freed (with its wake-up descriptor) once nothing is added to or runs in it.
  GMainContext* use_mode(const std::string& mode) {
    if (is_common(mode)) return common;
    std::lock_guard lock(mutex);
    auto [it, added] = private_modes.try_emplace(mode, PrivateMode{nullptr, 0});
    if (added) it->second.context = g_main_context_new();
    ++it->second.users;
    return it->second.context;
  }

  void release_mode(GMainContext* context) {
    if (context == common) return;
    GMainContext* unused = nullptr;
    {
      std::lock_guard lock(mutex);
      for (auto it = private_modes.begin(); it != private_modes.end(); ++it) {
        if (it->second.context != context) continue;
        if (--it->second.users == 0) {
          unused = context;
          private_modes.erase(it);
        }
        break;
      }
    }
    if (unused != nullptr) g_main_context_unref(unused);
  }

  // The context of a mode in use, or null.
  GMainContext* find_mode(const std::string& mode) {
    if (is_common(mode)) return common;
    std::lock_guard lock(mutex);
    auto it = private_modes.find(mode);
    return it == private_modes.end() ? nullptr : it->second.context;
  }

  void wake_up() {
    g_main_context_wakeup(common);
    std::lock_guard lock(mutex);
    for (auto& [name, mode] : private_modes) g_main_context_wakeup(mode.context);
  }

  struct PrivateMode {
    GMainContext* context;
    int users;  // attached sources and timers, and runs in progress
  };
  GMainContext* common = nullptr;
  std::mutex mutex;  // guards private_modes and innermost
  std::map<std::string, PrivateMode> private_modes;
  RunFrame* innermost = nullptr;
};

namespace {

// A source or timer as it sits in run-loop modes: one GSource per mode context, each
// holding a reference on the object (a run loop keeps what was added to it).
struct Schedulable : CfObject {
  struct Attachment {
    CFRunLoopRef run_loop;  // retained
    GMainContext* context;
    GSource* source;        // our reference
  };

  ~Schedulable() override = default;
  virtual GSource* make_gsource() = 0;

  void add(CFRunLoopRef rl, CFRunLoopMode mode) {
    GMainContext* context = rl->use_mode(mode_text(mode));
    {
      std::lock_guard lock(mutex);
      bool present = !accepts_more;
      for (const auto& a : attachments) present = present || (a.run_loop == rl && a.context == context);
      if (!present) {
        GSource* source = make_gsource();
        CFRetain(rl);
        attachments.push_back({rl, context, source});
        g_source_attach(source, context);
        return;
      }
    }
    rl->release_mode(context);
  }

  void remove(CFRunLoopRef rl, CFRunLoopMode mode) {
    GMainContext* context = rl->find_mode(mode_text(mode));
    if (context == nullptr) return;
    Attachment taken{};
    {
      std::lock_guard lock(mutex);
      for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        if (it->run_loop == rl && it->context == context) {
          taken = *it;
          attachments.erase(it);
          break;
        }
      }
    }
    if (taken.source != nullptr) detach(taken);
  }

  bool contains(CFRunLoopRef rl, CFRunLoopMode mode) {
    GMainContext* context = rl->find_mode(mode_text(mode));
    if (context == nullptr) return false;
    std::lock_guard lock(mutex);
    for (const auto& a : attachments) {
      if (a.run_loop == rl && a.context == context) return true;
    }
    return false;
  }

  // Removes the object from every mode and refuses later additions.
  void remove_everywhere() {
    std::vector<Attachment> taken;
    {
      std::lock_guard lock(mutex);
      accepts_more = false;
      taken.swap(attachments);
    }
    for (auto& a : taken) detach(a);
  }

  static void detach(Attachment& a) {
    g_source_destroy(a.source);
    g_source_unref(a.source);
    a.run_loop->release_mode(a.context);
    CFRelease(a.run_loop);
  }

  std::mutex mutex;
  std::vector<Attachment> attachments;
  bool accepts_more = true;
};

struct ObjectGSource {
  GSource base;
  CfObject* object;  // one reference, released when GLib frees the GSource
};

void finalize_object_gsource(GSource* source) {
  CFRelease(reinterpret_cast<ObjectGSource*>(source)->object);
}

GSource* new_object_gsource(GSourceFuncs* funcs, CfObject* object, const char* name) {
  GSource* source = g_source_new(funcs, sizeof(ObjectGSource));
  CFRetain(object);
  reinterpret_cast<ObjectGSource*>(source)->object = object;
  g_source_set_static_name(source, name);
  return source;
}

}  // namespace

struct __CFRunLoopSource : Schedulable {
  explicit __CFRunLoopSource(const CFRunLoopSourceContext& c) : context(c) {
    if (context.retain != nullptr) context.info = const_cast<void*>(context.retain(context.info));
  }
  ~__CFRunLoopSource() override {
    if (context.release != nullptr) context.release(context.info);
  }

  GSource* make_gsource() override;

  CFRunLoopSourceContext context;
  std::atomic<bool> signalled{false};
};

struct __CFRunLoopTimer : Schedulable {
  __CFRunLoopTimer(const CFRunLoopTimerContext& c, CFRunLoopTimerCallBack cb, gint64 ready)
      : context(c), callout(cb), ready_time(ready) {
    if (context.retain != nullptr) context.info = const_cast<void*>(context.retain(context.info));
  }
  ~__CFRunLoopTimer() override {
    if (context.release != nullptr) context.release(context.info);
  }

  GSource* make_gsource() override;

  // A one-shot timer fires once, in whichever of its modes runs first.
  void fire() {
    if (fired.exchange(true)) return;
    remove_everywhere();
    if (callout != nullptr) callout(this, context.info);
  }

  CFRunLoopTimerContext context;
  CFRunLoopTimerCallBack callout;
  gint64 ready_time;  // monotonic microseconds
  std::atomic<bool> fired{false};
};

namespace {

gboolean source_ready(GSource* source, gint* timeout) {
  if (timeout != nullptr) *timeout = -1;
  auto* cf = static_cast<__CFRunLoopSource*>(reinterpret_cast<ObjectGSource*>(source)->object);
  return cf->signalled.load() ? TRUE : FALSE;
}

gboolean source_check(GSource* source) { return source_ready(source, nullptr); }

gboolean source_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* cf = static_cast<__CFRunLoopSource*>(reinterpret_cast<ObjectGSource*>(source)->object);
  if (cf->signalled.exchange(false)) {
    if (t_innermost_run != nullptr) t_innermost_run->handled_source = true;
    if (cf->context.perform != nullptr) cf->context.perform(cf->context.info);
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_source_funcs = {source_ready, source_check, source_dispatch,
                               finalize_object_gsource, nullptr, nullptr};

gboolean timer_dispatch(GSource* source, GSourceFunc, gpointer) {
  static_cast<__CFRunLoopTimer*>(reinterpret_cast<ObjectGSource*>(source)->object)->fire();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_timer_funcs = {nullptr, nullptr, timer_dispatch, finalize_object_gsource, nullptr,
                              nullptr};

// Seconds between the Unix epoch and CoreFoundation's reference date.
constexpr double kUnixToReferenceDate = 978307200.0;

// Each thread's run loop is released when the thread ends. A thread_local object with a
// destructor would pin this code in memory for as long as the thread lives (the C++ runtime
// holds the library open for it), so a host could never unload the plug-in; a thread-specific
// key does the same job and is deleted, with what is left, when the library goes.
class ThreadRunLoops {
 public:
  ThreadRunLoops() { pthread_key_create(&key_, &ThreadRunLoops::thread_ended); }
  ~ThreadRunLoops() {
    pthread_key_delete(key_);
    for (CFRunLoopRef rl : live_) CFRelease(rl);
  }

  CFRunLoopRef current() {
    auto* rl = static_cast<CFRunLoopRef>(pthread_getspecific(key_));
    if (rl != nullptr) return rl;
    rl = new __CFRunLoop();
    {
      std::lock_guard lock(mutex_);
      live_.insert(rl);
    }
    pthread_setspecific(key_, rl);
    return rl;
  }

 private:
  static void thread_ended(void* value);

  pthread_key_t key_{};
  std::mutex mutex_;
  std::set<CFRunLoopRef> live_;
};

ThreadRunLoops& thread_run_loops() {
  static ThreadRunLoops loops;
  return loops;
}

void ThreadRunLoops::thread_ended(void* value) {
  auto* rl = static_cast<CFRunLoopRef>(value);
  {
    ThreadRunLoops& loops = thread_run_loops();
    std::lock_guard lock(loops.mutex_);
    loops.live_.erase(rl);
  }
  CFRelease(rl);
}

}  // namespace

namespace core_foundation::detail {
GMainContext* common_context_of(CFRunLoopRef rl) { return rl->common; }
}  // namespace core_foundation::detail

namespace core_foundation {
GMainContext* common_modes_context() { return CFRunLoopGetCurrent()->common; }
}  // namespace core_foundation

GSource* __CFRunLoopSource::make_gsource() {
  return new_object_gsource(&g_source_funcs, this, "CFRunLoopSource");
}

GSource* __CFRunLoopTimer::make_gsource() {
  GSource* source = new_object_gsource(&g_timer_funcs, this, "CFRunLoopTimer");
  g_source_set_ready_time(source, ready_time);
  return source;
}

namespace {

// The mode names handed out as constants: made as the code is loaded and released only as it
// is unloaded (or the process ends), so that an unloaded bundle leaves nothing of them behind.
struct ModeName {
  explicit ModeName(const char* text)
      : string(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8)) {}
  ~ModeName() {
    if (string != nullptr) CFRelease(string);
  }
  ModeName(const ModeName&) = delete;
  ModeName& operator=(const ModeName&) = delete;
  CFStringRef string;
};

const ModeName g_default_mode(kDefaultModeName);
const ModeName g_common_modes(kCommonModesName);

}  // namespace

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = g_default_mode.string;
const CFRunLoopMode kCFRunLoopCommonModes = g_common_modes.string;

CFRunLoopRef CFRunLoopGetCurrent(void) {
  return thread_run_loops().current();
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  GMainContext* context = rl->use_mode(mode_text(mode));
  if (!g_main_context_acquire(context)) {
    rl->release_mode(context);
    return kCFRunLoopRunFinished;
  }

  RunFrame frame;
  {
    std::lock_guard lock(rl->mutex);
    frame.outer = rl->innermost;
    rl->innermost = &frame;
  }
  RunFrame* const outer_run = std::exchange(t_innermost_run, &frame);
  const gint64 deadline = monotonic_after(seconds);
  std::vector<GPollFD> fds;
  CFRunLoopRunResult result = kCFRunLoopRunTimedOut;
  for (;;) {
    core_foundation::detail::iterate_context(context, wait_ms_until(deadline), fds);
    if (frame.stopped.load()) {
      result = kCFRunLoopRunStopped;
      break;
    }
    if (returnAfterSourceHandled && frame.handled_source) {
      result = kCFRunLoopRunHandledSource;
      break;
    }
    if (g_get_monotonic_time() >= deadline) break;
  }
  t_innermost_run = outer_run;
  {
    std::lock_guard lock(rl->mutex);
    rl->innermost = frame.outer;
  }
  g_main_context_release(context);
  rl->release_mode(context);
  return result;
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
  if (rl != nullptr) rl->wake_up();
}

void CFRunLoopStop(CFRunLoopRef rl) {
  if (rl == nullptr) return;
  {
    std::lock_guard lock(rl->mutex);
    if (rl->innermost != nullptr) rl->innermost->stopped.store(true);
  }
  rl->wake_up();
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex,
                                         CFRunLoopSourceContext* context) {
  if (context == nullptr || context->version != 0) return nullptr;
  return new __CFRunLoopSource(*context);
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  if (source != nullptr) source->signalled.store(true);
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  if (rl != nullptr && source != nullptr) source->add(rl, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  if (rl != nullptr && source != nullptr) source->remove(rl, mode);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  return rl != nullptr && source != nullptr && source->contains(rl, mode);
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags, CFIndex,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  if (interval != 0.0) return nullptr;
  CFRunLoopTimerContext c{};
  if (context != nullptr) c = *context;
  return new __CFRunLoopTimer(c, callout, monotonic_after(fireDate - CFAbsoluteTimeGetCurrent()));
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  if (rl != nullptr && timer != nullptr) timer->add(rl, mode);
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  if (rl != nullptr && timer != nullptr) timer->remove(rl, mode);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  return rl != nullptr && timer != nullptr && timer->contains(rl, mode);
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since_epoch).count() - kUnixToReferenceDate;
}

}  // extern "C"
