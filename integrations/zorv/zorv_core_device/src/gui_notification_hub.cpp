#include "zorv_core_device/gui_notification_hub.h"

#include <cmath>

#include "json/write.h"
#include "zorv_log/log.h"

namespace zorv_core_device {
namespace {

constexpr const char* kTarget = "zorv_core_device::gui_notification_hub";

// Runs `f` on the guarded value unless a failed holder poisoned the lock; then the lock is
// let go at once, `failure` is logged and the value is left alone.
template <class T, class F>
bool with_lock(base::PoisonMutex<T>& mutex, std::string_view failure, F&& f) {
  {
    auto guard = mutex.lock();
    if (!mutex.is_poisoned()) {
      f(*guard);
      return true;
    }
  }
  ZLOG_ERROR(kTarget, "{}", failure);
  return false;
}

json::Value error_text(std::string text) { return json::Value(std::move(text)); }

std::string json_text(const json::Value& value) { return json::write_compact(value); }

// Drops subscribers that are gone or belong to the newcomer's connection, then adds it.
void replace_subscription(std::vector<NotificationSender>& senders,
                          const NotificationSender& sender) {
  std::erase_if(senders,
                [&](const NotificationSender& s) { return !s.is_connected() || s == sender; });
  senders.push_back(sender);
}

}  // namespace

CustomDeviceEventEncoder default_custom_event_encoder() {
  return [](const std::shared_ptr<const std::any>& payload) -> std::optional<json::Value> {
    if (!payload) return std::nullopt;
    if (const auto* value = std::any_cast<json::Value>(payload.get())) return *value;
    return std::nullopt;
  };
}

std::size_t CoreDeviceGuiNotificationHub::PairHash::operator()(
    const std::pair<std::string, std::string>& p) const {
  const std::size_t a = std::hash<std::string>{}(p.first);
  return a ^ (std::hash<std::string>{}(p.second) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

CoreDeviceGuiNotificationHub::CoreDeviceGuiNotificationHub()
    : custom_event_encoder_(
          std::make_shared<const CustomDeviceEventEncoder>(default_custom_event_encoder())) {}

json::Value CoreDeviceGuiNotificationHub::backend_error_event_to_json(
    const BackendErrorEvent& event) {
  json::Object message;
  message.push_back("code", event.code);
  message.push_back("message", event.message);
  message.push_back("type", "pelvar.backend_error.v1");
  return message;
}

json::Value CoreDeviceGuiNotificationHub::custom_event_to_json(const json::Value& value) {
  json::Object message;
  message.push_back("payload", value);
  message.push_back("type", "custom");
  return message;
}

json::Value CoreDeviceGuiNotificationHub::param_value_to_json(uint32_t param_id, double value) {
  json::Object entry;
  entry.push_back("param_id", param_id);
  entry.push_back("value", std::isfinite(value) ? json::Value(value) : json::Value(nullptr));
  return entry;
}

void CoreDeviceGuiNotificationHub::set_custom_event_encoder(CustomDeviceEventEncoder encoder) {
  auto shared = std::make_shared<const CustomDeviceEventEncoder>(std::move(encoder));
  with_lock(custom_event_encoder_, "failed to lock custom device event encoder",
            [&](auto& current) { current = std::move(shared); });
}

base::Status<json::Value> CoreDeviceGuiNotificationHub::subscribe_device_events(
    NotificationSender sender) {
  if (!with_lock(device_event_channels_, "failed to lock device event GUI channel",
                 [&](Senders& senders) { replace_subscription(senders, sender); }))
    return base::err(error_text("failed to lock device event GUI channel"));

  std::optional<json::Value> latest;
  if (!with_lock(latest_custom_event_, "failed to lock latest custom event",
                 [&](const std::optional<json::Value>& event) { latest = event; }))
    return base::err(error_text("failed to lock latest custom event"));
  if (!latest) return base::Unit{};

  auto sent = sender.send(custom_event_to_json(*latest));
  if (!sent.ok()) {
    std::string text =
        fmt::format("failed to send latest custom event: {}", json_text(sent.error()));
    ZLOG_WARN(kTarget, "{}", text);
    return base::err(error_text(std::move(text)));
  }
  return base::Unit{};
}

base::Status<json::Value> CoreDeviceGuiNotificationHub::subscribe_backend_errors(
    NotificationSender sender) {
  if (!with_lock(backend_error_channels_, "failed to lock backend error GUI channel",
                 [&](Senders& senders) { replace_subscription(senders, sender); }))
    return base::err(error_text("failed to lock backend error GUI channel"));

  std::vector<BackendErrorEvent> pending;
  if (!with_lock(pending_backend_errors_, "failed to lock pending backend errors",
                 [&](std::vector<BackendErrorEvent>& events) { pending.swap(events); }))
    return base::err(error_text("failed to lock pending backend errors"));

  for (const BackendErrorEvent& event : pending) {
    auto sent = sender.send(backend_error_event_to_json(event));
    if (!sent.ok()) {
      std::string text = fmt::format("failed to send backend error: {}", json_text(sent.error()));
      ZLOG_WARN(kTarget, "{}", text);
      return base::err(error_text(std::move(text)));
    }
  }
  return base::Unit{};
}

void CoreDeviceGuiNotificationHub::report_backend_error(std::string_view code,
                                                        std::string message) {
  bool first_report = false;
  if (!with_lock(reported_backend_error_keys_, "failed to lock reported backend error keys",
                 [&](auto& keys) { first_report = keys.emplace(code, message).second; }))
    return;
  if (!first_report) return;

  Senders senders;
  if (!with_lock(backend_error_channels_, "failed to lock backend error GUI channel",
                 [&](const Senders& current) { senders = current; }))
    return;

  BackendErrorEvent event{std::string(code), std::move(message)};
  const bool anyone =
      std::any_of(senders.begin(), senders.end(), [](const auto& s) { return s.is_connected(); });
  if (!anyone) {
    with_lock(pending_backend_errors_, "failed to lock pending backend errors",
              [&](std::vector<BackendErrorEvent>& events) { events.push_back(std::move(event)); });
    return;
  }
  for (const auto& sender : senders) {
    if (!sender.is_connected()) continue;
    auto sent = sender.send(backend_error_event_to_json(event));
    if (!sent.ok())
      ZLOG_WARN(kTarget, "failed to send backend error to GUI: {}", json_text(sent.error()));
  }
}

void CoreDeviceGuiNotificationHub::notify_param_values(json::Array values) {
  if (values.empty()) return;
  json::Object payload;
  payload.push_back("type", "param-values");
  payload.push_back("values", std::move(values));
  with_lock(device_event_channels_,
            "failed to lock device event GUI channel while notifying parameter event",
            [&](const Senders& senders) {
              json::Object message;
              message.push_back("payload", std::move(payload));
              message.push_back("type", "parameter");
              const json::Value value(std::move(message));
              for (const auto& sender : senders) {
                if (!sender.is_connected()) continue;
                auto sent = sender.send(value);
                if (!sent.ok())
                  ZLOG_WARN(kTarget, "failed to send parameter update to GUI: {}",
                            json_text(sent.error()));
              }
            });
}

void CoreDeviceGuiNotificationHub::notify_custom_event(
    const std::shared_ptr<const std::any>& payload) {
  std::shared_ptr<const CustomDeviceEventEncoder> encoder;
  if (!with_lock(custom_event_encoder_, "failed to lock custom device event encoder",
                 [&](const auto& current) { encoder = current; }))
    encoder = std::make_shared<const CustomDeviceEventEncoder>(default_custom_event_encoder());

  std::optional<json::Value> encoded = (*encoder)(payload);
  if (!encoded) return;

  with_lock(latest_custom_event_, "failed to lock latest custom event while notifying custom event",
            [&](std::optional<json::Value>& latest) { latest = *encoded; });

  with_lock(device_event_channels_,
            "failed to lock device event GUI channel while notifying custom event",
            [&](const Senders& senders) {
              const json::Value message = custom_event_to_json(*encoded);
              for (const auto& sender : senders) {
                if (!sender.is_connected()) continue;
                auto sent = sender.send(message);
                if (!sent.ok())
                  ZLOG_WARN(kTarget, "failed to send custom event to GUI: {}",
                            json_text(sent.error()));
              }
            });
}

void CoreDeviceGuiNotificationHub::param_gesture_began(uint32_t param_id) {
  with_lock(open_param_gestures_, "failed to lock open parameter gestures while updating them",
            [&](std::set<uint32_t>& open) { open.insert(param_id); });
}

void CoreDeviceGuiNotificationHub::param_gesture_ended(uint32_t param_id) {
  with_lock(open_param_gestures_, "failed to lock open parameter gestures while updating them",
            [&](std::set<uint32_t>& open) { open.erase(param_id); });
}

std::set<uint32_t> CoreDeviceGuiNotificationHub::take_open_param_gestures() {
  std::set<uint32_t> taken;
  with_lock(open_param_gestures_, "failed to lock open parameter gestures while taking them",
            [&](std::set<uint32_t>& open) { taken.swap(open); });
  return taken;
}

void CoreDeviceGuiNotificationHub::clear_subscribers() {
  with_lock(device_event_channels_, "failed to lock device event GUI channel while clearing",
            [](Senders& senders) { senders.clear(); });
  with_lock(backend_error_channels_, "failed to lock backend error GUI channel while clearing",
            [](Senders& senders) { senders.clear(); });
}

}  // namespace zorv_core_device
