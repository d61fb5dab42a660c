#include "zorv_qelt_gui/src/gui_thread_tasks.h"

#include <utility>

#include "zorv_qelt_gui/src/gui_thread_state.h"

namespace zorv_qelt_gui::detail {
namespace {

using Registry = GuiThreadState;

Registry& this_thread_registry() { return this_thread_state(); }

void run_gui_task(run_loop::Callback task) {
  Registry& registry = this_thread_registry();
  if (registry.held) {
    registry.set_aside.push_back(std::move(task));
    return;
  }
  task();
}

run_loop::Callback wrapped(run_loop::Callback task) {
  return [task = std::move(task)]() mutable { run_gui_task(std::move(task)); };
}

}  // namespace

bool with_registry(const std::function<void(RegistryEntries&)>& body) {
  Registry& registry = this_thread_registry();
  if (registry.held) return false;
  struct Release {
    Registry& registry;
    ~Release() { registry.held = false; }
  };
  {
    registry.held = true;
    Release release{registry};
    body(registry.entries);
  }
  std::vector<run_loop::Callback> waiting = std::exchange(registry.set_aside, {});
  for (run_loop::Callback& task : waiting) post_gui_task(std::move(task));
  return true;
}

bool post_gui_task(run_loop::Callback task) {
  auto sender = run_loop::RunLoop::sender();
  if (!sender.ok()) return false;
  return sender->post(wrapped(std::move(task)));
}

void schedule_gui_task(const run_loop::RunLoopLocal& run_loop, run_loop::Clock::duration delay,
                       run_loop::Callback task) {
  run_loop.schedule(delay, wrapped(std::move(task))).detach();
}

}  // namespace zorv_qelt_gui::detail

namespace zorv_qelt_gui {

bool runtime_registry_held() { return detail::this_thread_registry().held; }

}  // namespace zorv_qelt_gui
