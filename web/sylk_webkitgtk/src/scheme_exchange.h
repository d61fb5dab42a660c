// A custom-scheme request of WebKitGTK in the host's terms, and the host's answer written back
// to it with its status and headers. Main thread.
#pragma once

#include "sylk/scheme_task.h"
#include "sylk_webkitgtk/src/api.h"

namespace sylk_webkitgtk {

// Method, address, headers in the engine's order, and the body as a stream when there is one.
sylk::SchemeRequest scheme_request_from(const Api& api, WebKitURISchemeRequest* request);

// Finishes `request` with `response`: its status, its headers (Content-Type also as the
// response's type) and its body.
void finish_with(const Api& api, WebKitURISchemeRequest* request,
                 const sylk::SchemeResponse& response);

}  // namespace sylk_webkitgtk
