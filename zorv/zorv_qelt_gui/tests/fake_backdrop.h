// Backdrops for tests: each one made writes what happens to it into the runtimes' journal, so
// that its lines fall in order with theirs ("backdrop 1001 in 42: 1151x658 #15171bff shown",
// "backdrop 1001: 2302x1316", "backdrop 1001: hidden", "backdrop 1001: destroyed"). Window ids
// count from 1001. A maker told so makes none, as where no backdrop can be made.
#pragma once

#include <fmt/format.h>

#include <memory>

#include "test_runtime.h"
#include "zorv_qelt_gui/editor_backdrop.h"

namespace zorv_qelt_gui::testing {

class FakeBackdrop final : public EditorBackdrop {
 public:
  FakeBackdrop(std::shared_ptr<RuntimeJournal> journal, uint32_t window)
      : journal_(std::move(journal)), window_(window) {}
  ~FakeBackdrop() override { note("destroyed"); }
  uint32_t window() const override { return window_; }
  void resize(zorv_clap_adapter::GuiSize size) override {
    note(fmt::format("{}x{}", size.width, size.height));
  }
  void set_visible(bool visible) override { note(visible ? "shown" : "hidden"); }

 private:
  void note(const std::string& what) {
    journal_->add(fmt::format("backdrop {}: {}", window_, what));
  }
  std::shared_ptr<RuntimeJournal> journal_;
  uint32_t window_;
};

struct FakeBackdrops {
  BackdropMaker maker() {
    return [this](const BackdropRequest& r) -> std::unique_ptr<EditorBackdrop> {
      if (refuse) return nullptr;
      const uint32_t window = next_window++;
      const auto& c = r.colour;
      journal->add(fmt::format("backdrop {} in {}: {}x{} #{:02x}{:02x}{:02x}{:02x} {}", window,
                               r.parent, r.size.width, r.size.height, c[0], c[1], c[2], c[3],
                               r.visible ? "shown" : "hidden"));
      return std::make_unique<FakeBackdrop>(journal, window);
    };
  }

  std::shared_ptr<RuntimeJournal> journal;
  bool refuse = false;
  uint32_t next_window = 1001;
};

}  // namespace zorv_qelt_gui::testing
