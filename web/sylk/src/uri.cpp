#include "sylk/uri.h"

#include <charconv>

#include "sylk/src/ascii.h"

namespace sylk {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

std::optional<UriParts> split_uri(std::string_view text) {
  UriParts parts;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  parts.scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  // The fragment never reaches a server and is no part of what is split here.
  rest = rest.substr(0, rest.find('#'));

  if (rest.starts_with("//")) {
    parts.has_authority = true;
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    size_t port_colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
      std::string_view port_text = authority.substr(port_colon + 1);
      authority = authority.substr(0, port_colon);
      if (!port_text.empty()) {
        uint16_t port = 0;
        auto [ptr, ec] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (ec != std::errc() || ptr != port_text.data() + port_text.size()) return std::nullopt;
        parts.port = port;
      }
    }
    parts.host = authority;
  }

  size_t question = rest.find('?');
  parts.path = rest.substr(0, question);
  if (question != std::string_view::npos) parts.query = rest.substr(question + 1);
  return parts;
}

std::string Origin::text() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<Origin> origin_of(std::string_view url) {
  std::optional<UriParts> parts = split_uri(url);
  if (!parts) return std::nullopt;
  Origin origin{ascii::lower(parts->scheme), ascii::lower(parts->host), parts->port};
  if (!origin.port) origin.port = default_port(origin.scheme);
  return origin;
}

}  // namespace sylk
