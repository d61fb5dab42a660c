#include "sylk/allowed_origins.h"

#include <algorithm>

#include "sylk/src/ascii.h"

namespace sylk {

void AllowedOrigins::allow_scheme(std::string_view scheme) {
  schemes_.push_back(ascii::lower(scheme));
}

void AllowedOrigins::allow_origin_of(std::string_view url) {
  if (std::optional<Origin> origin = origin_of(url)) origin_ = std::move(origin);
}

bool AllowedOrigins::allows(std::string_view url) const {
  std::optional<UriParts> parts = split_uri(url);
  if (!parts) return false;
  std::string scheme = ascii::lower(parts->scheme);
  if (std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end()) return true;
  if (about_blank_ && scheme == "about" && !parts->has_authority && parts->path == "blank") {
    return true;
  }
  return origin_.has_value() && origin_of(url) == origin_;
}

}  // namespace sylk
