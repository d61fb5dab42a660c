// The creation of an editor's runtime on the run loop and the teardown of sessions. A
// creation runs as a chain of run-loop work: the posted task, then (when the previous
// runtime was destroyed less than 500 ms ago) a one-shot callback when the rest of that
// time has passed, so the GUI thread is never blocked while it waits.
#include <chrono>
#include <string_view>
#include <utility>

#include "zorv_log/log.h"
#include "zorv_qelt_gui/parent_window_handle.h"
#include "zorv_qelt_gui/src/controller_state.h"
#include "zorv_qelt_gui/src/gui_thread_tasks.h"

namespace zorv_qelt_gui::detail {
namespace {

using zorv_clap_adapter::GuiSize;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;

constexpr std::string_view kTarget = "zorv_qelt_gui::controller";

// A new web view waits until this long after the last runtime of the controller was
// destroyed.
constexpr run_loop::Clock::duration kRecreateDelay = std::chrono::milliseconds(500);

PluginStatus invalid_state() { return base::err(PluginError::invalid_state()); }

// Ends creation `generation` unless another one has started meanwhile.
void finish_runtime_creation(ControllerShared& shared, uint64_t generation) {
  std::lock_guard lock(shared.mutex);
  ControllerState& s = shared.state;
  if (s.creating_generation != generation) return;
  s.creating = false;
  s.creating_generation.reset();
  if (s.pending_creation == generation) s.pending_creation.reset();
  s.destroy_deferred = false;
}

// One creation under way, carried from run-loop work to run-loop work. If it is released
// before its runtime was made or refused (the task could not run because the run loop went
// away), it ends the creation, so that later requests are not parked for good.
struct Creation {
  Creation(std::shared_ptr<ControllerShared> shared, zorv_clap_adapter::HostWindow parent,
           uint64_t generation, GuiConfig config)
      : shared(std::move(shared)), parent(parent), generation(generation), config(config) {}
  Creation(const Creation&) = delete;
  Creation& operator=(const Creation&) = delete;
  ~Creation() {
    if (!settled) finish_runtime_creation(*shared, generation);
  }

  const std::shared_ptr<ControllerShared> shared;
  const zorv_clap_adapter::HostWindow parent;
  const uint64_t generation;
  const GuiConfig config;
  bool settled = false;
};
using CreationPtr = std::unique_ptr<Creation>;

struct SizeAndScale {
  GuiSize size;
  double scale = 1.0;
};

// The latest size and scale while the session of the creation is current.
std::optional<SizeAndScale> latest_for(const Creation& c) {
  std::lock_guard lock(c.shared->mutex);
  const auto& session = c.shared->state.session;
  if (!session || session->generation != c.generation) return std::nullopt;
  return SizeAndScale{c.shared->resize->current_size(), c.shared->resize->scale()};
}

// Destroys a runtime the session will not keep.
void discard(ControllerShared& shared, const GuiRuntimeHandle& runtime) {
  runtime.destroy();
  shared.mark_destroyed();
}

void run_pending_creation(const std::shared_ptr<ControllerShared>& shared) {
  std::optional<uint64_t> pending;
  {
    std::lock_guard lock(shared->mutex);
    ControllerState& s = shared->state;
    pending = std::exchange(s.pending_creation, std::nullopt);
    if (!pending) return;
    if (s.session && s.session->runtime && s.session->generation == *pending) {
      ZLOG_DEBUG(kTarget,
                 "qelt controller: pending runtime creation skipped; runtime already exists: "
                 "generation={}",
                 *pending);
      return;
    }
  }
  ZLOG_DEBUG(kTarget, "qelt controller: scheduling pending runtime creation: generation={}",
             *pending);
  PluginStatus scheduled = schedule_runtime_creation(shared, *pending);
  if (!scheduled.ok()) {
    ZLOG_WARN(kTarget, "qelt controller: pending runtime creation was dropped: {}",
              scheduled.error().debug_text());
  }
}

// Where the runtime goes: the session's parent now (a reparent may have come since the
// creation was posted), in the session's backdrop when it has one.
PluginResult<ParentWindowHandle> place_for(const Creation& c) {
  zorv_clap_adapter::HostWindow parent = c.parent;
  uint32_t backdrop = 0;
  {
    std::lock_guard lock(c.shared->mutex);
    const auto& session = c.shared->state.session;
    if (session && session->generation == c.generation && session->parent) {
      parent = *session->parent;
      if (session->backdrop) backdrop = session->backdrop->window();
    }
  }
  auto handle = ParentWindowHandle::try_from(parent);
  if (!handle.ok() || backdrop == 0) return handle;
  return handle->in_backdrop(backdrop);
}

// From the parent conversion to the runtime's first scale: the runtime, or why there is none.
// Every way out has ended the creation mark.
PluginResult<GuiRuntimeHandle> make_runtime(Creation& c, SizeAndScale latest,
                                            const run_loop::RunLoopLocal& run_loop) {
  ControllerShared& shared = *c.shared;
  auto parent = place_for(c);
  if (!parent.ok()) {
    finish_runtime_creation(shared, c.generation);
    return base::err(std::move(parent).error());
  }
  ZLOG_DEBUG(kTarget, "qelt controller: parent handle converted");

  auto created = GuiRuntimeHandle::create(*shared.factory, c.config, latest.size.width,
                                          latest.size.height, *parent, run_loop);
  if (!created.ok()) {
    std::lock_guard lock(shared.mutex);
    ControllerState& s = shared.state;
    if (s.creating_generation == c.generation) {
      s.creating = false;
      s.creating_generation.reset();
      s.pending_creation.reset();
      s.destroy_deferred = false;
    }
    return base::err(std::move(created).error());
  }
  const GuiRuntimeHandle runtime = *created;
  ZLOG_DEBUG(kTarget, "qelt controller: runtime handle created");

  bool drop_now = false;
  {
    std::lock_guard lock(shared.mutex);
    ControllerState& s = shared.state;
    drop_now = !s.session || s.session->generation != c.generation || s.destroy_deferred;
    if (s.creating_generation == c.generation) {
      s.creating = false;
      s.creating_generation.reset();
      if (drop_now) {
        s.pending_creation =
            s.session ? std::optional<uint64_t>(s.session->generation) : std::nullopt;
      }
      s.destroy_deferred = false;
    }
  }
  if (drop_now) {
    ZLOG_DEBUG(kTarget,
               "qelt controller: destroying newly created runtime after stale/deferred destroy");
    discard(shared, runtime);
    return base::err(PluginError::invalid_state());
  }

  PluginStatus scaled = runtime.set_scale(latest.scale);
  if (!scaled.ok()) {
    ZLOG_WARN(kTarget, "qelt controller: initial set_scale failed: {}",
              scaled.error().debug_text());
    discard(shared, runtime);
    return base::err(std::move(scaled).error());
  }
  ZLOG_DEBUG(kTarget, "qelt controller: create_runtime completed");
  return runtime;
}

// Brings a new runtime up to the session's latest size, scale and visibility and stores it,
// or throws it away when the session has moved on; then runs a parked request.
void finish_task(CreationPtr c, PluginResult<GuiRuntimeHandle> made) {
  c->settled = true;
  const std::shared_ptr<ControllerShared> shared = c->shared;
  const uint64_t generation = c->generation;
  c.reset();

  if (!made.ok()) {
    ZLOG_WARN(kTarget,
              "qelt controller: posted runtime creation failed: generation={}, error={}",
              generation, made.error().debug_text());
    run_pending_creation(shared);
    return;
  }
  const GuiRuntimeHandle runtime = *made;

  bool stale = false;
  bool visible = true;
  SizeAndScale latest;
  {
    std::lock_guard lock(shared->mutex);
    const auto& session = shared->state.session;
    stale = !session || session->generation != generation;
    if (!stale) {
      visible = session->visible;
      latest = {shared->resize->current_size(), shared->resize->scale()};
    }
  }
  if (stale) {
    ZLOG_DEBUG(kTarget,
               "qelt controller: posted runtime creation produced stale runtime: generation={}",
               generation);
    discard(*shared, runtime);
    run_pending_creation(shared);
    return;
  }

  // Each update that fails leaves the session without a runtime.
  auto update = [&](PluginStatus result, std::string_view line) {
    if (result.ok()) return true;
    ZLOG_WARN(kTarget, "qelt controller: posted runtime creation {} failed: {}", line,
              result.error().debug_text());
    discard(*shared, runtime);
    return false;
  };
  bool updated =
      update(runtime.set_size(latest.size.width, latest.size.height), "latest set_size") &&
      update(runtime.set_scale(latest.scale), "latest set_scale");
  if (updated && !visible) {
    ZLOG_DEBUG(kTarget, "qelt controller: posted runtime creation hiding initially hidden runtime");
    updated = update(runtime.hide(), "initial hide");
  }
  if (!updated) {
    run_pending_creation(shared);
    return;
  }

  bool gone = false;
  std::optional<GuiRuntimeHandle> previous;
  {
    std::lock_guard lock(shared->mutex);
    ControllerState& s = shared->state;
    gone = !s.session || s.session->generation != generation;
    if (!gone) {
      previous = std::exchange(s.session->runtime, runtime);
      if (previous) {
        ZLOG_DEBUG(kTarget,
                   "qelt controller: destroying previous runtime before replacing handle: "
                   "generation={}",
                   generation);
      } else {
        if (s.pending_creation == s.session->generation) {
          ZLOG_DEBUG(kTarget,
                     "qelt controller: dropping redundant pending runtime creation: "
                     "generation={}",
                     generation);
          s.pending_creation.reset();
        }
        ZLOG_DEBUG(kTarget, "qelt controller: posted runtime creation completed: generation={}",
                   generation);
      }
    }
  }
  if (gone) discard(*shared, runtime);
  if (previous) discard(*shared, *previous);
  run_pending_creation(shared);
}

// After the recreate delay (or at once without one): the runtime is made.
void create_after_delay(CreationPtr c, SizeAndScale latest,
                        const run_loop::RunLoopLocal& run_loop) {
  PluginResult<GuiRuntimeHandle> made = make_runtime(*c, latest, run_loop);
  finish_task(std::move(c), std::move(made));
}

// Ends a creation whose session is gone before the factory was reached.
void end_without_session(CreationPtr c) {
  finish_runtime_creation(*c->shared, c->generation);
  finish_task(std::move(c), base::err(PluginError::invalid_state()));
}

void runtime_creation_task(CreationPtr c) {
  auto run_loop = run_loop::RunLoop::current_local();
  if (!run_loop.ok()) return;  // `c` ends the creation as it goes
  ZLOG_DEBUG(kTarget, "qelt controller: posted runtime creation started: generation={}",
             c->generation);

  std::optional<SizeAndScale> latest = latest_for(*c);
  if (!latest) return end_without_session(std::move(c));
  ZLOG_DEBUG(kTarget,
             "qelt controller: create_runtime start: generation={}, width={}, height={}, "
             "scale={}, configuration={}",
             c->generation, latest->size.width, latest->size.height, latest->scale,
             gui_config_debug(c->config));

  std::optional<run_loop::Clock::duration> remaining;
  {
    ControllerShared& shared = *c->shared;
    std::lock_guard lock(shared.mutex);
    if (shared.state.last_destroy) {
      const auto elapsed =
          std::max(run_loop::Clock::duration::zero(), shared.clock() - *shared.state.last_destroy);
      if (elapsed <= kRecreateDelay) remaining = kRecreateDelay - elapsed;
    }
  }
  if (!remaining) return create_after_delay(std::move(c), *latest, *run_loop);

  ZLOG_DEBUG(kTarget, "qelt controller: waiting before WebView recreate: {}ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(*remaining).count());
  schedule_gui_task(*run_loop, *remaining, [c = std::move(c)]() mutable {
    auto run_loop = run_loop::RunLoop::current_local();
    if (!run_loop.ok()) return;
    ZLOG_DEBUG(kTarget, "qelt controller: WebView recreate wait completed");
    std::optional<SizeAndScale> latest = latest_for(*c);
    if (!latest) return end_without_session(std::move(c));
    create_after_delay(std::move(c), *latest, *run_loop);
  });
}

}  // namespace

void ControllerShared::mark_destroyed() {
  std::lock_guard lock(mutex);
  state.last_destroy = clock();
}

void ControllerShared::fit_backdrop() {
  std::lock_guard lock(mutex);
  if (state.session && state.session->backdrop) {
    state.session->backdrop->resize(resize->current_host_size());
  }
}

PluginStatus schedule_runtime_creation(const std::shared_ptr<ControllerShared>& shared,
                                       uint64_t generation) {
  zorv_clap_adapter::HostWindow parent;
  GuiConfig config;
  {
    std::lock_guard lock(shared->mutex);
    ControllerState& s = shared->state;
    if (s.creating) {
      ZLOG_DEBUG(kTarget,
                 "qelt controller: runtime creation pending while another creation is in "
                 "progress: generation={}",
                 generation);
      s.pending_creation = generation;
      return base::ok_status<PluginError>();
    }
    if (!s.session || s.session->generation != generation) return invalid_state();
    if (s.session->runtime) {
      ZLOG_DEBUG(kTarget,
                 "qelt controller: runtime creation skipped; runtime already exists: "
                 "generation={}",
                 generation);
      return base::ok_status<PluginError>();
    }
    if (!s.session->parent || !s.session->lease) return invalid_state();
    s.creating = true;
    s.destroy_deferred = false;
    s.creating_generation = generation;
    s.pending_creation.reset();
    parent = *s.session->parent;
    config = s.session->config;
  }
  ZLOG_DEBUG(kTarget, "qelt controller: posting runtime creation: generation={}", generation);
  // Posted also on the run-loop thread, so the runtime is made on a later turn.
  auto creation = std::make_unique<Creation>(shared, parent, generation, config);
  const bool posted = post_gui_task(
      [creation = std::move(creation)]() mutable { runtime_creation_task(std::move(creation)); });
  if (!posted) {
    ZLOG_WARN(kTarget, "qelt controller: runtime creation could not be posted: generation={}",
              generation);
    finish_runtime_creation(*shared, generation);
    return invalid_state();
  }
  return base::ok_status<PluginError>();
}

void destroy_gui_session(ControllerShared& shared) {
  ZLOG_DEBUG(kTarget, "qelt controller: destroy_gui_session requested");
  std::optional<GuiSessionRecord> taken;
  bool deferred = false;
  {
    std::lock_guard lock(shared.mutex);
    ControllerState& s = shared.state;
    deferred = s.creating;
    if (deferred) {
      ZLOG_DEBUG(kTarget, "qelt controller: destroy_gui_session deferred during runtime creation");
      ++s.generation_counter;
      s.destroy_deferred = true;
    }
    taken = std::exchange(s.session, std::nullopt);
  }
  if (drop_session(std::move(taken))) shared.mark_destroyed();
  if (!deferred) ZLOG_DEBUG(kTarget, "qelt controller: destroy_gui_session completed");
}

bool drop_session(std::optional<GuiSessionRecord> session) {
  if (!session) return false;
  ZLOG_DEBUG(kTarget, "qelt controller: drop_session start");
  const bool had_runtime = session->runtime.has_value();
  if (session->runtime) session->runtime->destroy();
  // With the window the editor is in: nothing of it is left in the host's window, whenever the
  // runtime's own end comes.
  session->backdrop.reset();
  session->lease.reset();
  ZLOG_DEBUG(kTarget, "qelt controller: drop_session completed");
  return had_runtime;
}

}  // namespace zorv_qelt_gui::detail
