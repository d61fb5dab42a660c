#include "quorvane_gui_bridge/activation.h"

#include "json/parse.h"
#include "quorvane_product_data/atomic_file.h"
#include "quorvane_product_data/product_data.h"

namespace quorvane_gui_bridge {

bool bridge_enabled(std::string_view product_name) {
  auto path = quorvane_product_data::settings_file(product_name);
  if (!path) return false;
  auto text = quorvane_product_data::read_whole_file(
      *path, quorvane_product_data::AtName::FollowLink, quorvane_product_data::kSettingsFileMaxBytes);
  if (!text.ok()) return false;
  auto settings = json::parse(*text);
  if (!settings.ok()) return false;
  const json::Value* flag = settings->find(kBridgeSettingKey);
  return flag != nullptr && flag->as_bool() != nullptr && *flag->as_bool();
}

}  // namespace quorvane_gui_bridge
