#include "sylk/cookie.h"

#include <arpa/inet.h>

#include "sylk/src/ascii.h"
#include "sylk/uri.h"

namespace sylk {
namespace {

bool is_loopback(std::string host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

}  // namespace

bool cookie_applies_to(const Cookie& cookie, std::string_view url) {
  std::optional<UriParts> parts = split_uri(url);
  if (!parts) return false;
  const std::string host = ascii::lower(parts->host);
  if (cookie.domain) {
    std::string_view domain = *cookie.domain;
    if (domain.starts_with('.')) domain.remove_prefix(1);
    if (host.empty() || ascii::lower(domain) != host) return false;
  } else if (!host.empty()) {
    return false;
  }
  if (cookie.secure.value_or(false)) {
    const std::string scheme = ascii::lower(parts->scheme);
    return scheme == "https" || (scheme == "http" && is_loopback(host));
  }
  return true;
}

}  // namespace sylk
