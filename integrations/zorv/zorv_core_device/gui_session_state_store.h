// The page's own key-value state for one editor window ("get_gui_session_state",
// "set_gui_session_state"): made empty with each command set, never saved with the plug-in.
// Keys are kept exactly as sent; values are the page's JSON values, null included. The store
// is bounded (keys plus the compact JSON of their values), so a page cannot grow the host's
// memory without end. Any thread; one lock, taken for one lookup or one insertion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "json/value.h"

namespace zorv_core_device {

class GuiSessionStateStore {
 public:
  // What one window may keep: key bytes plus compact JSON bytes of every value.
  static constexpr std::size_t kMaxBytes = 1024 * 1024;

  // {"value": the stored value, or null when the key is not stored}. Errors are the page's
  // texts: "GUI session state key must not be empty" for a key of white space only, "failed
  // to lock GUI session state".
  base::Result<json::Value, json::Value> get(std::string_view key) const;
  // Stores (replacing) the value; {"ok":true}. Besides the errors of `get`, a value that would
  // take the store past `kMaxBytes` is refused ("GUI session state is full: ...") and the
  // earlier value of the key stays.
  base::Result<json::Value, json::Value> set(std::string key, json::Value value);

 private:
  struct Entry {
    json::Value value;
    std::size_t bytes = 0;  // key plus compact JSON
  };
  struct State {
    std::unordered_map<std::string, Entry> entries;
    std::size_t bytes = 0;
  };
  mutable base::PoisonMutex<State> state_;
};

}  // namespace zorv_core_device
