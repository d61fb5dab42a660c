#include "zorv_core_device/gui_log.h"

#include <fmt/format.h>

#include "base/white_space.h"
#include "json/write.h"
#include "quorvane_gui_bridge/page_text.h"
#include "zorv_log/log.h"
#include "zorv_log/outside_text.h"

namespace zorv_core_device {

namespace {

zorv_log::Level log_level(std::optional<GuiLogLevel> level) {
  switch (level.value_or(GuiLogLevel::Debug)) {
    case GuiLogLevel::Trace:
      return zorv_log::Level::Trace;
    case GuiLogLevel::Debug:
      return zorv_log::Level::Debug;
    case GuiLogLevel::Info:
      return zorv_log::Level::Info;
    case GuiLogLevel::Warn:
      return zorv_log::Level::Warn;
    case GuiLogLevel::Error:
      return zorv_log::Level::Error;
  }
  return zorv_log::Level::Debug;
}

}  // namespace

void write_gui_log(const WriteGuiLogRequest& request, std::string_view default_target) {
  const zorv_log::Level level = log_level(request.level);
  const bool own_target = request.target && !base::is_blank(*request.target);
  const std::string target =
      own_target
          ? zorv_log::escape_outside_text(
                quorvane_gui_bridge::without_bridge_queries(*request.target), kMaxGuiLogTargetBytes)
          : std::string(default_target);
  if (!zorv_log::enabled(level, target)) return;
  std::string text = request.message;
  if (request.data) {
    text += " data=";
    text += json::write(*request.data, {.sort_keys = true});
  }
  zorv_log::log(level, target,
                zorv_log::escape_outside_text(quorvane_gui_bridge::without_bridge_queries(text),
                                              kMaxGuiLogTextBytes));
}

}  // namespace zorv_core_device
