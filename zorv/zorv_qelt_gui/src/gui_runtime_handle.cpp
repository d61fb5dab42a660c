#include "zorv_qelt_gui/gui_runtime_handle.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

#include "zorv_log/log.h"
#include "zorv_qelt_gui/gui_thread_lease.h"
#include "zorv_qelt_gui/src/gui_thread_state.h"
#include "zorv_qelt_gui/src/gui_thread_tasks.h"

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;

constexpr std::string_view kTarget = "zorv_qelt_gui::runtime";

std::atomic<uint64_t> g_next_handle{1};

PluginStatus invalid_state() { return base::err(PluginError::invalid_state()); }

// One runtime operation: its name in the log lines and the call.
using Operation = std::function<PluginStatus(QeltGuiRuntime&, const run_loop::RunLoopLocal&)>;

// Runs `operation` on the kept runtime `id`: its result, or none when `id` is not kept.
// InvalidState when the registry is held (a runtime calling back into it).
std::optional<PluginStatus> run_on_registry(uint64_t id, std::string_view name,
                                            const Operation& operation,
                                            const run_loop::RunLoopLocal& local) {
  std::optional<PluginStatus> result;
  const bool ran = detail::with_registry([&](detail::RegistryEntries& entries) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    result = operation(*it->second.runtime, local);
    ZLOG_DEBUG(kTarget, "qelt runtime {}: {} completed: result={}", id, name,
               status_debug(*result));
  });
  if (!ran) {
    ZLOG_ERROR(kTarget, "qelt runtime {}: {} refused: GUI runtime registry in use", id, name);
    return invalid_state();
  }
  return result;
}

PluginStatus post_operation(uint64_t id, std::string_view name, Operation operation) {
  const bool queued = detail::post_gui_task([id, name, operation = std::move(operation)] {
    auto local = run_loop::RunLoop::current_local();
    if (!local.ok()) return;
    if (!run_on_registry(id, name, operation, *local)) {
      ZLOG_DEBUG(kTarget, "qelt runtime {}: {} skipped missing runtime", id, name);
    }
  });
  return queued ? base::ok_status<PluginError>() : invalid_state();
}

PluginStatus direct_or_posted(uint64_t id, std::string_view name, Operation operation) {
  if (!run_loop::RunLoop::is_run_loop_thread()) return post_operation(id, name, std::move(operation));
  auto local = run_loop::RunLoop::current_local();
  if (!local.ok()) return invalid_state();
  return run_on_registry(id, name, operation, *local).value_or(invalid_state());
}

}  // namespace

PluginResult<GuiRuntimeHandle> GuiRuntimeHandle::create(QeltGuiFactory& factory,
                                                        const GuiConfig& config, uint32_t width,
                                                        uint32_t height,
                                                        const ParentWindowHandle& parent,
                                                        const run_loop::RunLoopLocal& run_loop) {
  ZLOG_DEBUG(kTarget, "qelt runtime: acquiring GUI thread lease");
  auto lease = GuiThreadLease::acquire();
  if (!lease.ok()) return base::err(std::move(lease).error());
  auto made =
      factory.create_gui_runtime(run_loop, config.api, config.is_floating, width, height, parent);
  if (!made.ok()) {
    ZLOG_WARN(kTarget, "qelt runtime: factory failed: {}", made.error().debug_text());
    return base::err(std::move(made).error());  // the lease is released here, on this thread
  }
  ZLOG_DEBUG(kTarget, "qelt runtime: factory returned runtime");
  const uint64_t id = g_next_handle.fetch_add(1);
  ZLOG_DEBUG(kTarget, "qelt runtime {}: inserting runtime on GUI thread", id);
  std::unique_ptr<QeltGuiRuntime> runtime = std::move(made).value();
  const bool inserted = detail::with_registry([&](detail::RegistryEntries& entries) {
    entries.emplace(id, detail::RegistryEntry{std::move(lease).value(), std::move(runtime)});
  });
  if (!inserted) {
    ZLOG_ERROR(kTarget, "qelt runtime {}: insert refused: GUI runtime registry in use", id);
    return base::err(PluginError::invalid_state());
  }
  ZLOG_DEBUG(kTarget, "qelt runtime {}: inserted runtime on GUI thread", id);
  return GuiRuntimeHandle(id);
}

PluginStatus GuiRuntimeHandle::set_size(uint32_t width, uint32_t height) const {
  ZLOG_DEBUG(kTarget, "qelt runtime {}: set_size requested: width={}, height={}", id_, width,
             height);
  return direct_or_posted(id_, "set_size", [width, height](QeltGuiRuntime& r, const auto&) {
    return r.set_size(width, height);
  });
}

PluginStatus GuiRuntimeHandle::post_set_size(uint32_t width, uint32_t height) const {
  ZLOG_DEBUG(kTarget, "qelt runtime {}: post_set_size requested: width={}, height={}", id_,
             width, height);
  return post_operation(id_, "post_set_size", [width, height](QeltGuiRuntime& r, const auto&) {
    return r.set_size(width, height);
  });
}

PluginStatus GuiRuntimeHandle::set_scale(double scale) const {
  ZLOG_DEBUG(kTarget, "qelt runtime {}: set_scale requested: scale={}", id_, scale);
  return direct_or_posted(id_, "set_scale",
                          [scale](QeltGuiRuntime& r, const auto&) { return r.set_scale(scale); });
}

PluginStatus GuiRuntimeHandle::show() const {
  ZLOG_DEBUG(kTarget, "qelt runtime {}: show requested", id_);
  return direct_or_posted(id_, "show", [](QeltGuiRuntime& r, const run_loop::RunLoopLocal& local) {
    return r.show(local);
  });
}

PluginStatus GuiRuntimeHandle::hide() const {
  ZLOG_DEBUG(kTarget, "qelt runtime {}: hide requested", id_);
  return direct_or_posted(id_, "hide", [](QeltGuiRuntime& r, const auto&) { return r.hide(); });
}

void GuiRuntimeHandle::destroy() const {
  const uint64_t id = id_;
  ZLOG_DEBUG(kTarget, "qelt runtime {}: destroy requested", id);
  detail::post_gui_task([id] {
    if (!run_loop::RunLoop::current_local().ok()) return;
    ZLOG_DEBUG(kTarget, "qelt runtime {}: removing runtime from GUI thread", id);
    // The entry is dropped with the registry held: the runtime closes its editor, then the
    // entry's lease is released on this thread.
    const bool removed = detail::with_registry(
        [id](detail::RegistryEntries& entries) { entries.erase(id); });
    if (!removed) {
      ZLOG_ERROR(kTarget, "qelt runtime {}: removal refused: GUI runtime registry in use", id);
      return;
    }
    ZLOG_DEBUG(kTarget, "qelt runtime {}: removed runtime from GUI thread", id);
  });
  // Only means that the removal was handed over.
  ZLOG_DEBUG(kTarget, "qelt runtime {}: destroy completed", id);
}

void drop_runtimes_left_on_this_thread() {
  const bool dropped = detail::with_registry([](detail::RegistryEntries& entries) {
    if (entries.empty()) return;
    ZLOG_DEBUG(kTarget, "qelt runtime: dropping {} runtime(s) left on the GUI thread",
               entries.size());
    while (!entries.empty()) entries.erase(entries.begin());  // oldest first
  });
  if (!dropped) {
    ZLOG_ERROR(kTarget, "qelt runtime: runtimes left: GUI runtime registry in use");
    return;
  }
  detail::end_this_thread_state_if_unused();
}

}  // namespace zorv_qelt_gui
