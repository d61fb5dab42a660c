#include "sylk/navigation.h"

#include "sylk/src/ascii.h"
#include "sylk/uri.h"

namespace sylk {
namespace {

// Only web addresses go to the browser: the system's handler for any other scheme could start
// an arbitrary program at a page's bidding.
bool is_web_address(std::string_view url) {
  std::optional<UriParts> parts = split_uri(url);
  if (!parts || !parts->has_authority || parts->host.empty()) return false;
  std::string scheme = ascii::lower(parts->scheme);
  return scheme == "http" || scheme == "https";
}

}  // namespace

NavigationPolicy::Outcome NavigationPolicy::decide(const NavigationAction& action) const {
  if (action.should_download) {
    return {has_download_handler_ ? NavigationDecision::Download : NavigationDecision::Cancel};
  }
  if (!origins_.allows(action.url)) {
    // A frame inside the page loading elsewhere is no request of the user's: it stays shut
    // without opening anything.
    return {NavigationDecision::Cancel, true, action.main_frame && is_web_address(action.url)};
  }
  if (filter_ && !filter_(action.url)) return {NavigationDecision::Cancel};
  return {NavigationDecision::Allow};
}

ResponseDecision NavigationPolicy::decide_response(bool can_show_mime_type) const {
  if (can_show_mime_type || !has_download_handler_) return ResponseDecision::Allow;
  return ResponseDecision::Download;
}

}  // namespace sylk
