#include "zorv_qelt_gui/src/gui_thread_tasks.h"

#include <utility>

namespace zorv_qelt_gui::detail {
namespace {

// One per thread; only the GUI thread uses it. Made after the thread's lease guard slot (a
// lease is always taken before a runtime is kept), so it goes first when the thread ends.
struct Registry {
  RegistryEntries entries;
  bool held = false;
  std::vector<run_loop::Callback> set_aside;
};

Registry& this_thread_registry() {
  thread_local Registry registry;
  return registry;
}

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
