// A cookie of a web view's data store, and which cookies a page address gets. Plain values and
// pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sylk {

enum class SameSite : uint8_t { Lax, Strict, None };

struct Cookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  // None: the cookie lasts until the browsing session ends (or for `max_age`).
  std::optional<std::chrono::system_clock::time_point> expires;
  std::optional<int64_t> max_age_seconds;
  std::optional<bool> secure;
  std::optional<bool> http_only;
  std::optional<SameSite> same_site;
  friend bool operator==(const Cookie&, const Cookie&) = default;
};

// Whether the page at `url` (a URL that split_uri reads) gets `cookie`: its domain without a
// leading "." is the URL's host (a cookie without a domain only for a URL without a host), and
// a secure cookie only over https, or over http to localhost or a loopback address.
bool cookie_applies_to(const Cookie& cookie, std::string_view url);

}  // namespace sylk
