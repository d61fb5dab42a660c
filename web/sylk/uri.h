// Splitting URL texts into the parts the web-view host and its handlers look at: scheme,
// host, port, path and query. Not a validating parser: it finds the parts of any text of the
// form scheme ":" ["//" authority] path ["?" query] ["#" fragment]. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sylk {

struct UriParts {
  std::string_view scheme;     // as written
  bool has_authority = false;  // "//" followed the scheme
  std::string_view host;       // without user information and port; IPv6 keeps its brackets
  std::optional<uint16_t> port;
  std::string_view path;
  std::string_view query;  // without the "?"
};

// None when the text has no scheme (letters, digits, "+", "-", "." after a first letter,
// then ":") or an authority whose port is not a number up to 65535.
std::optional<UriParts> split_uri(std::string_view text);

// Where a page comes from: scheme and host in lower case and the port, the scheme's default
// (80 for http and ws, 443 for https and wss) when none is written.
struct Origin {
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;

  // "scheme://host[:port]"
  std::string text() const;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(std::string_view url);

}  // namespace sylk
