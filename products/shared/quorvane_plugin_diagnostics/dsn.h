// The report endpoint in the error-report service's DSN form,
// "https://{public key}[:{secret}]@{host}[:{port}]{path}/{project id}", and the addresses
// and credentials derived from it. Pure values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_plugin_diagnostics {

struct Dsn {
  std::string public_key;
  std::optional<std::string> secret_key;
  std::string host;  // an IPv6 literal keeps its brackets
  std::optional<uint16_t> port;
  std::string path;  // "" or a prefix such as "/sentry", never ending in "/"
  std::string project_id;

  // "https://{host}[:{port}]{path}/api/{project id}/envelope/"
  std::string envelope_url() const;
  // The value of the X-Sentry-Auth header for a client named `client_name`.
  std::string auth_header(std::string_view client_name) const;
  // The DSN written back out (the secret left out).
  std::string to_string() const;

  friend bool operator==(const Dsn&, const Dsn&) = default;
};

// None for anything but a complete https DSN: reports leave the process only over HTTPS.
std::optional<Dsn> parse_dsn(std::string_view text);

}  // namespace quorvane_plugin_diagnostics
