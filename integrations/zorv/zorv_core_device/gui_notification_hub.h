// The editor's side of one instance's device notifications: who is subscribed (embedded page
// and outside browsers), which parameter gestures the device has open, the latest custom
// event (replayed to each new subscriber) and backend errors with report-once bookkeeping.
// Lives as long as the instance, across editor windows. Any thread; each member sits behind
// its own lock and no operation holds two of them.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "json/value.h"
#include "quorvane_gui_bridge/notification_sender.h"

namespace zorv_core_device {

using quorvane_gui_bridge::NotificationSender;

// A problem the page should show.
struct BackendErrorEvent {
  std::string code;  // e.g. "gui.webview_create_failed"
  std::string message;
};

// The GUI form of a custom event's payload; none when the payload is not a GUI event.
using CustomDeviceEventEncoder =
    std::function<std::optional<json::Value>(const std::shared_ptr<const std::any>& payload)>;

// Gives a copy of the payload when it holds a json::Value; nothing for any other type.
CustomDeviceEventEncoder default_custom_event_encoder();

class CoreDeviceGuiNotificationHub {
 public:
  CoreDeviceGuiNotificationHub();

  // Replaces the encoder (the product's, once at plug-in creation).
  void set_custom_event_encoder(CustomDeviceEventEncoder encoder);

  // Adds a device-event subscriber (replacing an earlier one of the same connection) and
  // replays the latest custom event to it. The error is a JSON string.
  base::Status<json::Value> subscribe_device_events(NotificationSender sender);
  // Adds a backend-error subscriber and hands it every pending backend error.
  base::Status<json::Value> subscribe_backend_errors(NotificationSender sender);

  // Each distinct (code, message) pair is reported at most once in the hub's life: sent to
  // the connected subscribers, or kept until the next backend-error subscription.
  void report_backend_error(std::string_view code, std::string message);
  // One parameter-values message with these {"param_id","value"} objects; nothing when empty.
  void notify_param_values(json::Array values);
  // Encodes the payload; a GUI event becomes the latest event and goes to every subscriber.
  void notify_custom_event(const std::shared_ptr<const std::any>& payload);

  void param_gesture_began(uint32_t param_id);
  void param_gesture_ended(uint32_t param_id);
  // The open gestures; the set is left empty.
  std::set<uint32_t> take_open_param_gestures();

  // Drops every subscriber; the latest event, pending errors and reported keys stay.
  void clear_subscribers();

  static json::Value backend_error_event_to_json(const BackendErrorEvent& event);
  static json::Value custom_event_to_json(const json::Value& value);
  // {"param_id":ID,"value":X}, X null when not finite.
  static json::Value param_value_to_json(uint32_t param_id, double value);

 private:
  using Senders = std::vector<NotificationSender>;
  struct PairHash {
    std::size_t operator()(const std::pair<std::string, std::string>& p) const;
  };

  base::PoisonMutex<Senders> device_event_channels_;
  base::PoisonMutex<Senders> backend_error_channels_;
  base::PoisonMutex<std::vector<BackendErrorEvent>> pending_backend_errors_;
  base::PoisonMutex<std::unordered_set<std::pair<std::string, std::string>, PairHash>>
      reported_backend_error_keys_;
  base::PoisonMutex<std::optional<json::Value>> latest_custom_event_;
  base::PoisonMutex<std::shared_ptr<const CustomDeviceEventEncoder>> custom_event_encoder_;
  base::PoisonMutex<std::set<uint32_t>> open_param_gestures_;
};

}  // namespace zorv_core_device
