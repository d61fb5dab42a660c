// A GUI runtime factory for tests: every runtime it makes writes what it is asked into one
// shared journal ("create 1151x658 parent=42", "1: set_size 900x700", "1: show", "1: dropped"
// ...; a runtime placed in a backdrop inside the host's window 42: "create ... parent=1001
// host=42"), and a test can make the next creation or operation fail or run code inside it.
// The journal may be read from any thread.
#pragma once

#include <fmt/format.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zorv_qelt_gui/gui_runtime.h"

namespace zorv_qelt_gui::testing {

struct RuntimeJournal {
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  std::vector<std::string> peek() {
    std::lock_guard lock(mutex);
    return lines;
  }
  void add(std::string line) {
    if (on_line) on_line(line);
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  // Sees each line as it is written (the test bundle logs them).
  std::function<void(const std::string&)> on_line;

  // The next operation of this name ("create", "set_size", "set_scale", "show", "hide")
  // fails with this error.
  std::optional<std::pair<std::string, zorv_clap_adapter::PluginError>> fail_next;
  // Runs inside the next operation of this name, before it answers.
  std::optional<std::pair<std::string, std::function<void()>>> during_next;
  int runtimes_made = 0;

  zorv_clap_adapter::PluginStatus answer(const std::string& operation) {
    if (during_next && during_next->first == operation) {
      auto hook = std::exchange(during_next, std::nullopt)->second;
      hook();
    }
    if (fail_next && fail_next->first == operation) {
      auto error = std::exchange(fail_next, std::nullopt)->second;
      return base::err(std::move(error));
    }
    return base::ok_status<zorv_clap_adapter::PluginError>();
  }
};

class TestRuntime final : public QeltGuiRuntime {
 public:
  TestRuntime(std::shared_ptr<RuntimeJournal> journal, int number)
      : journal_(std::move(journal)), number_(number) {}
  ~TestRuntime() override { note("dropped"); }

  zorv_clap_adapter::PluginStatus set_scale(double scale) override {
    note(fmt::format("set_scale {}", scale));
    return journal_->answer("set_scale");
  }
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) override {
    note(fmt::format("set_size {}x{}", width, height));
    return journal_->answer("set_size");
  }
  zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal&) override {
    note("show");
    return journal_->answer("show");
  }
  zorv_clap_adapter::PluginStatus hide() override {
    note("hide");
    return journal_->answer("hide");
  }

 private:
  void note(const std::string& what) { journal_->add(fmt::format("{}: {}", number_, what)); }

  std::shared_ptr<RuntimeJournal> journal_;
  int number_;
};

class TestRuntimeFactory final : public QeltGuiFactory {
 public:
  // `page_background`: what the factory names as its page's colour.
  explicit TestRuntimeFactory(std::shared_ptr<RuntimeJournal> journal,
                              std::optional<std::array<uint8_t, 4>> page_background = {})
      : journal_(std::move(journal)), page_background_(page_background) {}

  std::optional<std::array<uint8_t, 4>> page_background() const override {
    return page_background_;
  }

  zorv_clap_adapter::PluginResult<std::unique_ptr<QeltGuiRuntime>> create_gui_runtime(
      const run_loop::RunLoopLocal&, zorv_clap_adapter::GuiApi, bool, uint32_t width,
      uint32_t height, const ParentWindowHandle& parent) override {
    const sylk::WindowHandle window = parent.window_handle();
    journal_->add(fmt::format("create {}x{} parent={}", width, height, window.id) +
                  (window.host_window != 0 ? fmt::format(" host={}", window.host_window) : ""));
    auto answer = journal_->answer("create");
    if (!answer.ok()) return base::err(std::move(answer).error());
    return std::unique_ptr<QeltGuiRuntime>(
        std::make_unique<TestRuntime>(journal_, ++journal_->runtimes_made));
  }

 private:
  std::shared_ptr<RuntimeJournal> journal_;
  std::optional<std::array<uint8_t, 4>> page_background_;
};

}  // namespace zorv_qelt_gui::testing
