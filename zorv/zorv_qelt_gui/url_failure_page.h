// The page shown in place of a development URL that did not answer: what was tried, the
// errors, and a Retry button that loads the URL once it answers. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv_qelt_gui {

// How long one probe of a development URL may take, and the Retry fetch of the page.
inline constexpr uint32_t kUrlProbeTimeoutMs = 500;

// The failure page for `url` (probed as `target`, failing with `error`); every outside text is
// escaped for the place it lands in.
std::string url_failure_page(std::string_view url, std::string_view target,
                             std::string_view error);

}  // namespace zorv_qelt_gui
