// The "qelt-channel" scheme: the page fetches bulk channel payloads from it with the data id
// in the "X-Channel-Data-Id" header. Answers are computed at once; callable on any thread.
#pragma once

#include <string_view>

#include "sylk/http.h"
#include "sylk/webview_builder.h"

namespace qelt {

inline constexpr std::string_view kChannelDataScheme = "qelt-channel";

// OPTIONS on any path: 200 with the CORS headers. "/fetch" with the id of a payload that the
// asking web view made: 200 with the payload, once. Anything else: 404.
sylk::HttpResponse serve_channel_data(std::string_view webview_id,
                                      const sylk::HttpRequest& request);

// Serves the scheme on the web view to be built.
void register_channel_data_scheme(sylk::WebViewBuilder& builder);

}  // namespace qelt
