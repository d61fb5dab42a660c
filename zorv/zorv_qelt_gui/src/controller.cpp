#include "zorv_qelt_gui/controller.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "run_loop/run_loop.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/gui_platform.h"
#include "zorv_qelt_gui/parent_window_handle.h"
#include "zorv_qelt_gui/src/controller_state.h"

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::GuiApi;
using zorv_clap_adapter::GuiResizeHints;
using zorv_clap_adapter::GuiSize;
using zorv_clap_adapter::HostWindow;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;

constexpr std::string_view kTarget = "zorv_qelt_gui::controller";

PluginStatus ok() { return base::ok_status<PluginError>(); }
PluginStatus invalid_state() { return base::err(PluginError::invalid_state()); }

// Cubase in its VST3 form applies the web view's bounds late after a resize, so they are
// sent once more on a later run-loop turn.
bool needs_async_bounds_resync(const zorv_clap_adapter::HostContext& context) {
  return context.host().kind == zorv_host_context::HostKind::SteinbergCubase &&
         context.format() == zorv_clap_adapter::PluginFormat::Vst3;
}

}  // namespace

std::shared_ptr<QeltGuiController> QeltGuiController::make(
    std::unique_ptr<QeltGuiFactory> factory, std::shared_ptr<QeltGuiResizeHandle> resize,
    zorv_clap_adapter::HostContext host_context, MonotonicClock clock,
    BackdropMaker backdrops) {
  auto shared = std::make_shared<detail::ControllerShared>(std::move(factory), std::move(resize),
                                                           std::move(clock), std::move(backdrops));
  // Every size the editor takes, whoever sets it (the host, or the page's own resizing), and
  // every scale, sizes the backdrop too.
  shared->resize->on_host_size_changed([weak = std::weak_ptr(shared)] {
    if (auto alive = weak.lock()) alive->fit_backdrop();
  });
  return std::make_shared<QeltGuiController>(std::move(shared), std::move(host_context));
}

QeltGuiController::QeltGuiController(std::shared_ptr<detail::ControllerShared> shared,
                                     zorv_clap_adapter::HostContext host_context)
    : shared_(std::move(shared)), host_context_(std::move(host_context)) {}

QeltGuiController::~QeltGuiController() { detail::destroy_gui_session(*shared_); }

std::shared_ptr<zorv_clap_adapter::PluginGuiApiSupportExtension>
QeltGuiController::api_support() {
  return shared_from_this();
}
std::shared_ptr<zorv_clap_adapter::PluginGuiQueryExtension> QeltGuiController::query() {
  return shared_from_this();
}
std::shared_ptr<zorv_clap_adapter::PluginGuiMainThreadExtension>
QeltGuiController::main_thread() {
  return shared_from_this();
}

bool QeltGuiController::is_api_supported(GuiApi api, bool floating) const {
  return api == kEmbeddedGuiApi && floating == kFloatingGuiSupported;
}

std::optional<std::pair<GuiApi, bool>> QeltGuiController::preferred_api() const {
  return std::make_pair(kEmbeddedGuiApi, kFloatingGuiSupported);
}

PluginResult<GuiSize> QeltGuiController::get_size() const {
  const GuiSize size = shared_->resize->current_host_size();
  ZLOG_DEBUG(kTarget, "qelt controller: get_size called: width={}, height={}", size.width,
             size.height);
  return size;
}

bool QeltGuiController::can_resize() const { return shared_->resize->resizable(); }

std::optional<GuiResizeHints> QeltGuiController::resize_hints() const {
  const bool resizable = shared_->resize->resizable();
  return GuiResizeHints{.aspect_ratio_width = 0,
                        .aspect_ratio_height = 0,
                        .can_resize_horizontally = resizable,
                        .can_resize_vertically = resizable,
                        .preserve_aspect_ratio = false};
}

PluginResult<GuiSize> QeltGuiController::adjust_size(GuiSize size) const {
  return shared_->resize->adjust_host_size(size);
}

std::optional<QeltGuiController::SessionView> QeltGuiController::current_session() const {
  std::lock_guard lock(shared_->mutex);
  const auto& session = shared_->state.session;
  if (!session) return std::nullopt;
  return SessionView{session->runtime, session->generation, session->parent.has_value()};
}

void QeltGuiController::set_visible(uint64_t generation, bool visible) {
  std::lock_guard lock(shared_->mutex);
  auto& session = shared_->state.session;
  if (!session || session->generation != generation) return;
  session->visible = visible;
  if (session->backdrop) session->backdrop->set_visible(visible);
}

PluginStatus QeltGuiController::create(GuiApi api, bool floating) {
  const GuiConfig config{api, floating};
  ZLOG_DEBUG(kTarget, "qelt controller: create called: configuration={}",
             gui_config_debug(config));
  if (api != kEmbeddedGuiApi || floating != kFloatingGuiSupported) {
    ZLOG_DEBUG(kTarget, "qelt controller: create rejected unsupported configuration");
    return base::err(PluginError::message("unsupported GUI configuration"));
  }
  if (auto ready = shared_->factory->can_open(); !ready.ok()) {
    ZLOG_WARN(kTarget, "the editor cannot open here: {}", ready.error());
    return base::err(PluginError::message("no editor on this system: " + ready.error()));
  }
  detail::destroy_gui_session(*shared_);

  // A session that another thread opened meanwhile is closed like any other, outside the lock.
  std::optional<detail::GuiSessionRecord> replaced;
  uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->mutex);
    detail::ControllerState& s = shared_->state;
    generation = ++s.generation_counter;
    replaced = std::exchange(s.session, detail::GuiSessionRecord{.runtime = std::nullopt,
                                                                 .parent = std::nullopt,
                                                                 .lease = std::nullopt,
                                                                 .generation = generation,
                                                                 .config = config,
                                                                 .visible = true});
  }
  if (detail::drop_session(std::move(replaced))) shared_->mark_destroyed();
  ZLOG_DEBUG(kTarget, "qelt controller: create completed: generation={}", generation);
  return ok();
}

void QeltGuiController::destroy() {
  ZLOG_DEBUG(kTarget, "qelt controller: destroy called");
  detail::destroy_gui_session(*shared_);
  ZLOG_DEBUG(kTarget, "qelt controller: destroy completed");
}

PluginStatus QeltGuiController::set_parent(HostWindow window) {
  ZLOG_DEBUG(kTarget, "qelt controller: set_parent called");
  uint64_t generation = 0;
  bool needs_parent_lease = false;
  bool visible = true;
  {
    std::lock_guard lock(shared_->mutex);
    auto& session = shared_->state.session;
    if (!session) return invalid_state();
    if (session->parent && !run_loop::RunLoop::is_run_loop_thread()) {
      ZLOG_DEBUG(kTarget, "qelt controller: set_parent rejected non-GUI thread reparent");
      return base::err(PluginError::unsupported_host_gui_threading_model());
    }
    generation = session->generation;
    needs_parent_lease = !session->parent;
    visible = session->visible;
  }
  ZLOG_DEBUG(kTarget, "qelt controller: set_parent needs_parent_lease={}, generation={}",
             needs_parent_lease, generation);

  // Declared before the locks below, so that a lease left here is dropped after unlocking.
  std::optional<GuiThreadLease> lease;
  std::optional<GuiThreadLease> replaced_lease;
  if (needs_parent_lease) {
    auto acquired = GuiThreadLease::acquire();
    if (!acquired.ok()) return base::err(std::move(acquired).error());
    lease.emplace(std::move(acquired).value());
  }
  ZLOG_DEBUG(kTarget, "qelt controller: set_parent parent lease acquired");

  std::optional<GuiRuntimeHandle> old_runtime;
  {
    std::lock_guard lock(shared_->mutex);
    auto& session = shared_->state.session;
    if (!session || session->generation != generation) return invalid_state();
    old_runtime = std::exchange(session->runtime, std::nullopt);
  }
  if (old_runtime) {
    ZLOG_DEBUG(kTarget, "qelt controller: set_parent destroying old runtime before reparent");
    old_runtime->destroy();
    shared_->mark_destroyed();
    ZLOG_DEBUG(kTarget, "qelt controller: set_parent old runtime destroyed");
  }
  // Declared before the lock below, so that a backdrop left here is destroyed after unlocking.
  std::unique_ptr<EditorBackdrop> backdrop = make_backdrop(window, visible);
  {
    std::lock_guard lock(shared_->mutex);
    auto& session = shared_->state.session;
    if (!session || session->generation != generation) return invalid_state();
    session->parent = window;
    session->backdrop.swap(backdrop);
    if (lease) {
      replaced_lease.swap(session->lease);
      session->lease.swap(lease);
    }
  }
  PluginStatus scheduled = detail::schedule_runtime_creation(shared_, generation);
  if (!scheduled.ok()) return scheduled;
  ZLOG_DEBUG(kTarget, "qelt controller: set_parent completed");
  return ok();
}

std::unique_ptr<EditorBackdrop> QeltGuiController::make_backdrop(const HostWindow& window,
                                                                bool visible) const {
  const std::optional<std::array<uint8_t, 4>> colour = shared_->factory->page_background();
  if (!colour || !shared_->backdrops) return nullptr;
  const PluginResult<ParentWindowHandle> handle = ParentWindowHandle::try_from(window);
  const auto* x11 = handle.ok() ? std::get_if<XcbWindowHandle>(&handle->native()) : nullptr;
  if (x11 == nullptr) return nullptr;
  return shared_->backdrops(BackdropRequest{.parent = x11->window,
                                            .size = shared_->resize->current_host_size(),
                                            .colour = *colour,
                                            .visible = visible});
}

PluginStatus QeltGuiController::show() {
  ZLOG_DEBUG(kTarget, "qelt controller: show called");
  const std::optional<SessionView> session = current_session();
  if (!session || (!session->runtime && !session->has_parent)) return invalid_state();
  if (session->runtime) {
    ZLOG_DEBUG(kTarget, "qelt controller: show existing runtime");
    PluginStatus shown = session->runtime->show();
    if (!shown.ok()) return shown;
    set_visible(session->generation, true);
    ZLOG_DEBUG(kTarget, "qelt controller: show completed on existing runtime");
    return ok();
  }
  ZLOG_DEBUG(kTarget, "qelt controller: show scheduling runtime creation");
  PluginStatus scheduled = detail::schedule_runtime_creation(shared_, session->generation);
  if (!scheduled.ok()) return scheduled;
  set_visible(session->generation, true);
  ZLOG_DEBUG(kTarget, "qelt controller: show completed by scheduled runtime creation");
  return ok();
}

PluginStatus QeltGuiController::hide() {
  ZLOG_DEBUG(kTarget, "qelt controller: hide called");
  const std::optional<SessionView> session = current_session();
  if (!session) return invalid_state();
  if (session->runtime) {
    PluginStatus hidden = session->runtime->hide();
    if (!hidden.ok()) return hidden;
  }
  // Without a runtime the creation applies it later.
  set_visible(session->generation, false);
  ZLOG_DEBUG(kTarget, "qelt controller: hide completed");
  return ok();
}

PluginStatus QeltGuiController::set_size(GuiSize size) {
  QeltGuiResizeHandle& resize = *shared_->resize;
  const GuiSize logical = resize.adjusted_from_host(size);
  const bool changed = logical != resize.current_size();
  const std::optional<SessionView> session = current_session();
  const std::optional<GuiRuntimeHandle> runtime = session ? session->runtime : std::nullopt;
  if (runtime) {
    if (changed) {
      PluginStatus sized = runtime->set_size(logical.width, logical.height);
      if (!sized.ok()) return sized;
    }
    if (needs_async_bounds_resync(host_context_)) {
      ZLOG_DEBUG(kTarget,
                 "qelt controller: scheduling Cubase VST3 async bounds resync: width={}, "
                 "height={}",
                 logical.width, logical.height);
      PluginStatus posted = runtime->post_set_size(logical.width, logical.height);
      if (!posted.ok()) return posted;
    }
  }
  resize.record_size(logical);
  return ok();
}

PluginStatus QeltGuiController::set_scale(double scale) {
  ZLOG_DEBUG(kTarget, "qelt controller: set_scale called: scale={}", scale);
  // A subnormal scale is refused too: no web view can zoom by it, and host sizes would
  // lose all meaning.
  if (!std::isnormal(scale) || scale <= 0.0) {
    return base::err(PluginError::message("invalid GUI scale"));
  }
  // Where host sizes are physical pixels the editor keeps its logical size, so the size the
  // host sees (get_size) follows the scale; where they are logical points it stays as it is.
  shared_->resize->store_scale(scale);
  const std::optional<SessionView> session = current_session();
  const std::optional<GuiRuntimeHandle> runtime = session ? session->runtime : std::nullopt;
  if (runtime) {
    // The runtime's size first: a resize the page made (the corner grip) sized the web view
    // and the handle, not the runtime, which would otherwise scale the size it had before.
    const GuiSize size = shared_->resize->current_size();
    PluginStatus sized = runtime->set_size(size.width, size.height);
    if (!sized.ok()) return sized;
    PluginStatus scaled = runtime->set_scale(scale);
    if (!scaled.ok()) return scaled;
  }
  ZLOG_DEBUG(kTarget, "qelt controller: set_scale completed");
  return ok();
}

}  // namespace zorv_qelt_gui
