#include "quorvane_plugin_diagnostics/dsn.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace quorvane_plugin_diagnostics {

namespace {

constexpr std::string_view kScheme = "https://";

bool is_printable_without_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

std::optional<uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text) {
  if (!text.starts_with(kScheme) || !is_printable_without_space(text)) return std::nullopt;
  if (text.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());

  const size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view credentials = rest.substr(0, at);
  rest = rest.substr(at + 1);

  Dsn dsn;
  const size_t colon = credentials.find(':');
  dsn.public_key = std::string(credentials.substr(0, colon));
  if (colon != std::string_view::npos) dsn.secret_key = std::string(credentials.substr(colon + 1));
  if (dsn.public_key.empty() || (dsn.secret_key && dsn.secret_key->empty()) ||
      dsn.public_key.find('/') != std::string::npos)
    return std::nullopt;

  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);

  // Host, with an optional port; an IPv6 literal is bracketed.
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    dsn.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const size_t port_colon = authority.rfind(':');
    dsn.host = std::string(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) {
      port_text = authority.substr(port_colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (dsn.host.find_first_of(":[]@") != std::string::npos) return std::nullopt;
  }
  if (dsn.host.empty()) return std::nullopt;
  if (!port_text.empty()) {
    dsn.port = parse_port(port_text);
    if (!dsn.port) return std::nullopt;
  }

  // The last path segment is the project; what comes before it is a path prefix.
  const size_t last = path.rfind('/');
  dsn.project_id = std::string(path.substr(last + 1));
  dsn.path = std::string(path.substr(0, last));
  if (dsn.project_id.empty() || dsn.path.ends_with('/') || dsn.path.find("//") != std::string::npos)
    return std::nullopt;
  return dsn;
}

std::string Dsn::envelope_url() const {
  const std::string port_text = port ? fmt::format(":{}", *port) : std::string();
  return fmt::format("https://{}{}{}/api/{}/envelope/", host, port_text, path, project_id);
}

std::string Dsn::auth_header(std::string_view client_name) const {
  std::string header = fmt::format("Sentry sentry_version=7, sentry_key={}, sentry_client={}",
                                   public_key, client_name);
  if (secret_key) header += fmt::format(", sentry_secret={}", *secret_key);
  return header;
}

std::string Dsn::to_string() const {
  const std::string port_text = port ? fmt::format(":{}", *port) : std::string();
  return fmt::format("https://{}@{}{}{}/{}", public_key, host, port_text, path, project_id);
}

}  // namespace quorvane_plugin_diagnostics
