// Which navigations a web view lets happen. Inside the view only its own pages may load: its
// custom schemes, about:blank for a page given as HTML text and the origin of its start page
// (allowed_origins.h), in the main frame and in every subframe, and then only when the
// creator's navigation filter agrees. The main frame's navigation to anywhere else opens in
// the user's browser when it is a web address; nothing else leaves the view. Plain values;
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sylk/allowed_origins.h"

namespace sylk {

struct NavigationAction {
  std::string url;
  bool main_frame = true;
  bool should_download = false;  // the engine asks to download the target instead
};

enum class NavigationDecision : uint8_t { Cancel = 0, Allow = 1, Download = 2 };

// A response the engine can show loads; one it cannot show becomes a download when a download
// handler exists and otherwise loads all the same.
enum class ResponseDecision : uint8_t { Allow = 1, Download = 2 };

// Answers whether a navigation to `url` may go ahead.
using NavigationFilter = std::function<bool(std::string_view url)>;

class NavigationPolicy {
 public:
  struct Outcome {
    NavigationDecision decision = NavigationDecision::Cancel;
    bool foreign = false;          // cancelled: the URL is none of the view's own origins
    bool open_in_browser = false;  // and it goes to the user's browser
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  NavigationPolicy(AllowedOrigins origins, NavigationFilter filter, bool has_download_handler)
      : origins_(std::move(origins)),
        filter_(std::move(filter)),
        has_download_handler_(has_download_handler) {}

  const AllowedOrigins& origins() const { return origins_; }

  Outcome decide(const NavigationAction& action) const;
  ResponseDecision decide_response(bool can_show_mime_type) const;

 private:
  AllowedOrigins origins_;
  NavigationFilter filter_;
  bool has_download_handler_;
};

}  // namespace sylk
