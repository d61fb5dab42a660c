// A subscriber of the notification hub that keeps every message it is sent, connected while
// the object lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/write.h"
#include "quorvane_gui_bridge/notification_sender.h"

namespace zorv_core_device::testing {

struct RecordingSubscriber {
  std::shared_ptr<const quorvane_gui_bridge::LivenessToken> alive =
      std::make_shared<const quorvane_gui_bridge::LivenessToken>();
  std::shared_ptr<std::vector<std::string>> got = std::make_shared<std::vector<std::string>>();

  quorvane_gui_bridge::NotificationSender sender() const {
    return quorvane_gui_bridge::NotificationSender(alive, [got = got](const json::Value& message) {
      got->push_back(json::write_compact(message));
      return base::Status<json::Value>(base::Unit{});
    });
  }
};

}  // namespace zorv_core_device::testing
