#include "quorvane_plugin_diagnostics/report_event.h"

#include <fmt/format.h>
#include <sys/random.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <random>

#include "json/write.h"

namespace quorvane_plugin_diagnostics {

json::Value build_message_event(const MessageEvent& event) {
  json::Object out;
  out.set("event_id", event.event_id);
  out.set("timestamp", rfc3339_utc(event.timestamp));
  out.set("platform", "native");
  out.set("level", event.level);
  out.set("message", json::Object{{"formatted", event.message}});
  out.set("release", event.release);
  out.set("environment", event.environment);
  json::Object tags;
  json::Object extra;
  json::Array fingerprint;
  if (event.scope != nullptr) {
    for (const auto& [key, value] : event.scope->tags) tags.set(key, value);
    for (const auto& [key, value] : event.scope->extra) extra.set(key, value);
    for (const auto& part : event.scope->fingerprint) fingerprint.emplace_back(part);
  }
  out.set("tags", std::move(tags));
  out.set("extra", std::move(extra));
  if (!fingerprint.empty()) out.set("fingerprint", std::move(fingerprint));
  out.set("sdk", json::Object{{"name", kReportClientName}, {"version", kReportClientVersion}});
  return out;
}

std::string event_envelope(const json::Value& event, const Dsn& dsn,
                           std::chrono::system_clock::time_point sent_at) {
  const std::string payload = json::write(event, {.sort_keys = true});
  json::Object header;
  if (const json::Object* object = event.as_object()) {
    if (const json::Value* id = object->find("event_id")) header.set("event_id", *id);
  }
  header.set("dsn", dsn.to_string());
  header.set("sent_at", rfc3339_utc(sent_at));
  const json::Object item{{"type", "event"},
                          {"length", static_cast<uint64_t>(payload.size())},
                          {"content_type", "application/json"}};
  std::string out = json::write(json::Value(std::move(header)), {.sort_keys = true});
  out += '\n';
  out += json::write(json::Value(item), {.sort_keys = true});
  out += '\n';
  out += payload;
  out += '\n';
  return out;
}

std::string new_event_id() {
  std::array<uint8_t, 16> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    // No kernel randomness: an id only has to be unlikely to repeat, not secret.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<uint8_t>(device());
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(micros / 1'000'000);
  int64_t fraction = micros % 1'000'000;
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  struct tm utc {};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

}  // namespace quorvane_plugin_diagnostics
