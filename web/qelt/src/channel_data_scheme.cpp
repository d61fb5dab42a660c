#include "qelt/channel_data_scheme.h"

#include <string>

#include "base/decimal.h"
#include "qelt/channel_data_store.h"

namespace qelt {

sylk::HttpResponse serve_channel_data(std::string_view webview_id,
                                      const sylk::HttpRequest& request) {
  sylk::HttpResponse response;
  if (request.method == "OPTIONS") {
    response.headers = {{"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                        {"Access-Control-Allow-Headers", "*"},
                        {"Content-Length", "0"}};
    return response;
  }
  const std::string* id_text = request.headers.get("X-Channel-Data-Id");
  std::optional<uint32_t> id;
  if (id_text != nullptr) {
    if (auto parsed = base::parse_u32_decimal(*id_text); parsed.ok()) id = *parsed;
  }
  std::optional<ChannelData> data;
  if (request.path() == "/fetch" && id) data = ChannelDataStore::global().take(*id, webview_id);
  if (!data) {
    response.status = 404;
    response.headers = {{"Content-Length", "0"}};
    return response;
  }
  response.headers = {
      {"Content-Type",
       data->kind == ChannelDataKind::Json ? "application/json" : "application/octet-stream"},
      {"Content-Length", std::to_string(data->bytes.size())},
      {"Access-Control-Allow-Origin", "*"}};
  response.body = std::move(data->bytes);
  return response;
}

void register_channel_data_scheme(sylk::WebViewBuilder& builder) {
  builder.add_custom_scheme(std::string(kChannelDataScheme),
                            [](std::string_view webview_id, sylk::HttpRequest request,
                               sylk::CustomProtocolResponder responder) {
                              responder.respond(serve_channel_data(webview_id, request));
                            });
}

}  // namespace qelt
