// The origins a web view's page may act from: the custom schemes the web view serves itself,
// about:blank for a page given as HTML text, and the origin of its start URL. Anything else
// (a remote page the user navigated to, an embedded third-party frame) gets none of the
// native bridge. Plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sylk/uri.h"

namespace sylk {

class AllowedOrigins {
 public:
  // Every URL of this scheme (compared ignoring ASCII case).
  void allow_scheme(std::string_view scheme);
  void allow_about_blank() { about_blank_ = true; }
  // The origin of `url`; a URL without a readable origin adds nothing.
  void allow_origin_of(std::string_view url);

  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> schemes_;  // lower case
  bool about_blank_ = false;
  std::optional<Origin> origin_;
};

}  // namespace sylk
