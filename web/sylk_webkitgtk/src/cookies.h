// The cookie store of a website data manager, in the host's cookie records. Each call answers
// through `done` from the GLib main loop. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "sylk/cookie.h"
#include "sylk_webkitgtk/src/api.h"

namespace sylk_webkitgtk {

void get_all_cookies(const Api& api, WebKitWebsiteDataManager* manager,
                     std::function<void(std::vector<sylk::Cookie>)> done);
void add_cookie(const Api& api, WebKitWebsiteDataManager* manager, const sylk::Cookie& cookie,
                std::function<void()> done);
void delete_cookie(const Api& api, WebKitWebsiteDataManager* manager, const sylk::Cookie& cookie,
                   std::function<void()> done);

}  // namespace sylk_webkitgtk
