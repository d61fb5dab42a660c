// The instance's editor as three views of one GUI object: API support, queries, and the
// main-thread operations. Main (GUI) thread unless the host says otherwise.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/types.h"

namespace zorv_clap_adapter {

class PluginGuiApiSupportExtension {
 public:
  virtual ~PluginGuiApiSupportExtension() = default;
  virtual bool is_api_supported(GuiApi api, bool floating) const = 0;
};

class PluginGuiQueryExtension {
 public:
  virtual ~PluginGuiQueryExtension() = default;
  // The API and floating flag, when the GUI prefers one.
  virtual std::optional<std::pair<GuiApi, bool>> preferred_api() const = 0;
  virtual PluginResult<GuiSize> get_size() const = 0;
  virtual bool can_resize() const = 0;
  virtual std::optional<GuiResizeHints> resize_hints() const = 0;
  virtual PluginResult<GuiSize> adjust_size(GuiSize size) const = 0;
};

class PluginGuiMainThreadExtension {
 public:
  virtual ~PluginGuiMainThreadExtension() = default;
  virtual PluginStatus create(GuiApi api, bool floating) = 0;
  virtual void destroy() = 0;
  virtual PluginStatus set_scale(double scale) = 0;
  virtual PluginStatus set_size(GuiSize size) = 0;
  virtual PluginStatus set_parent(HostWindow window) = 0;
  virtual PluginStatus show() = 0;
  virtual PluginStatus hide() = 0;
};

class PluginGuiExtension {
 public:
  virtual ~PluginGuiExtension() = default;
  virtual std::shared_ptr<PluginGuiApiSupportExtension> api_support() = 0;
  virtual std::shared_ptr<PluginGuiQueryExtension> query() = 0;
  virtual std::shared_ptr<PluginGuiMainThreadExtension> main_thread() = 0;
};

}  // namespace zorv_clap_adapter
