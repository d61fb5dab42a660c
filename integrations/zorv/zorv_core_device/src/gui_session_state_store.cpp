#include "zorv_core_device/gui_session_state_store.h"

#include <fmt/format.h>

#include <utility>

#include "base/white_space.h"
#include "json/write.h"

namespace zorv_core_device {

namespace {

json::Value error_text(std::string text) { return json::Value(std::move(text)); }

constexpr std::string_view kEmptyKey = "GUI session state key must not be empty";
constexpr std::string_view kPoisoned = "failed to lock GUI session state";

}  // namespace

base::Result<json::Value, json::Value> GuiSessionStateStore::get(std::string_view key) const {
  if (base::is_blank(key)) return base::err(error_text(std::string(kEmptyKey)));
  auto state = state_.lock();
  if (state_.is_poisoned()) return base::err(error_text(std::string(kPoisoned)));
  const auto found = state->entries.find(std::string(key));
  json::Value value = found == state->entries.end() ? json::Value() : found->second.value;
  return json::Value(json::Object{{"value", std::move(value)}});
}

base::Result<json::Value, json::Value> GuiSessionStateStore::set(std::string key,
                                                                 json::Value value) {
  if (base::is_blank(key)) return base::err(error_text(std::string(kEmptyKey)));
  // Measured before the lock: writing a large value must not hold other callers up.
  const std::size_t bytes = key.size() + json::write_compact(value).size();
  auto state = state_.lock();
  if (state_.is_poisoned()) return base::err(error_text(std::string(kPoisoned)));
  const auto found = state->entries.find(key);
  const std::size_t replaced = found == state->entries.end() ? 0 : found->second.bytes;
  const std::size_t total = state->bytes - replaced + bytes;
  if (total > kMaxBytes) {
    return base::err(error_text(
        fmt::format("GUI session state is full: the page may keep at most {} bytes", kMaxBytes)));
  }
  state->bytes = total;
  state->entries.insert_or_assign(std::move(key), Entry{std::move(value), bytes});
  return json::Value(json::Object{{"ok", true}});
}

}  // namespace zorv_core_device
