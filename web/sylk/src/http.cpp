#include "sylk/http.h"

#include "sylk/src/ascii.h"
#include "sylk/uri.h"

namespace sylk {
const std::string* HttpHeaders::get(std::string_view name) const {
  for (const HttpHeader& header : headers_) {
    if (ascii::equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

std::string_view HttpRequest::path() const {
  std::optional<UriParts> parts = split_uri(uri);
  return parts ? parts->path : std::string_view();
}

}  // namespace sylk
