#include "sylk_webkitgtk/src/cookies.h"

#include <algorithm>
#include <memory>
#include <string>

namespace sylk_webkitgtk {
namespace {

template <class Done>
struct Pending {
  const Api* api;
  Done done;
};

sylk::Cookie cookie_from(const Api& api, SoupCookie* soup) {
  sylk::Cookie cookie;
  auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
  cookie.name = text(api.soup_cookie_get_name(soup));
  cookie.value = text(api.soup_cookie_get_value(soup));
  if (const char* domain = api.soup_cookie_get_domain(soup); domain != nullptr && *domain != 0) {
    cookie.domain = domain;
  }
  if (const char* path = api.soup_cookie_get_path(soup); path != nullptr && *path != 0) {
    cookie.path = path;
  }
  if (GDateTime* expires = api.soup_cookie_get_expires(soup)) {
    cookie.expires = std::chrono::system_clock::time_point(
        std::chrono::seconds(g_date_time_to_unix(expires)));
  }
  cookie.secure = api.soup_cookie_get_secure(soup) != 0;
  cookie.http_only = api.soup_cookie_get_http_only(soup) != 0;
  switch (api.soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_LAX: cookie.same_site = sylk::SameSite::Lax; break;
    case SOUP_SAME_SITE_POLICY_STRICT: cookie.same_site = sylk::SameSite::Strict; break;
    default: cookie.same_site = sylk::SameSite::None; break;
  }
  return cookie;
}

SoupCookie* soup_cookie_from(const Api& api, const sylk::Cookie& cookie) {
  // An expiry date wins over a maximum age; neither: the cookie ends with the session.
  const int max_age = cookie.max_age_seconds
                          ? static_cast<int>(std::clamp<int64_t>(*cookie.max_age_seconds, 0, INT32_MAX))
                          : -1;
  SoupCookie* soup =
      api.soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                          cookie.domain.value_or("").c_str(),
                          cookie.path ? cookie.path->c_str() : nullptr, max_age);
  if (cookie.expires) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        cookie.expires->time_since_epoch());
    if (GDateTime* date = g_date_time_new_from_unix_utc(seconds.count())) {
      api.soup_cookie_set_expires(soup, date);
      g_date_time_unref(date);
    }
  }
  if (cookie.secure) api.soup_cookie_set_secure(soup, *cookie.secure);
  if (cookie.http_only) api.soup_cookie_set_http_only(soup, *cookie.http_only);
  if (cookie.same_site) {
    switch (*cookie.same_site) {
      case sylk::SameSite::Lax: api.soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX); break;
      case sylk::SameSite::Strict: api.soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT); break;
      case sylk::SameSite::None: api.soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE); break;
    }
  }
  return soup;
}

WebKitCookieManager* cookie_manager(const Api& api, WebKitWebsiteDataManager* manager) {
  return api.webkit_website_data_manager_get_cookie_manager(manager);
}

}  // namespace

void get_all_cookies(const Api& api, WebKitWebsiteDataManager* manager,
                     std::function<void(std::vector<sylk::Cookie>)> done) {
  using Done = std::function<void(std::vector<sylk::Cookie>)>;
  auto* pending = new Pending<Done>{&api, std::move(done)};
  api.webkit_cookie_manager_get_all_cookies(
      cookie_manager(api, manager), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending<Done>> pending(static_cast<Pending<Done>*>(data));
        const Api& api = *pending->api;
        GError* error = nullptr;
        GList* list = api.webkit_cookie_manager_get_all_cookies_finish(
            reinterpret_cast<WebKitCookieManager*>(source), result, &error);
        if (error != nullptr) g_error_free(error);
        std::vector<sylk::Cookie> cookies;
        for (GList* item = list; item != nullptr; item = item->next) {
          cookies.push_back(cookie_from(api, static_cast<SoupCookie*>(item->data)));
          api.soup_cookie_free(static_cast<SoupCookie*>(item->data));
        }
        g_list_free(list);
        pending->done(std::move(cookies));
      },
      pending);
}

namespace {

// Adds or deletes `cookie` through WebKit's call pair `start` and `finish`, then calls `done`.
template <class Start, class Finish>
void change_cookie(const Api& api, WebKitWebsiteDataManager* manager, const sylk::Cookie& cookie,
                   std::function<void()> done, Start start, Finish finish) {
  struct Change {
    Finish finish;
    std::function<void()> done;
  };
  SoupCookie* soup = soup_cookie_from(api, cookie);
  start(cookie_manager(api, manager), soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Change> change(static_cast<Change*>(data));
          GError* error = nullptr;
          change->finish(reinterpret_cast<WebKitCookieManager*>(source), result, &error);
          if (error != nullptr) g_error_free(error);
          change->done();
        },
        new Change{finish, std::move(done)});
  api.soup_cookie_free(soup);
}

}  // namespace

void add_cookie(const Api& api, WebKitWebsiteDataManager* manager, const sylk::Cookie& cookie,
                std::function<void()> done) {
  change_cookie(api, manager, cookie, std::move(done), api.webkit_cookie_manager_add_cookie,
                api.webkit_cookie_manager_add_cookie_finish);
}

void delete_cookie(const Api& api, WebKitWebsiteDataManager* manager, const sylk::Cookie& cookie,
                   std::function<void()> done) {
  change_cookie(api, manager, cookie, std::move(done), api.webkit_cookie_manager_delete_cookie,
                api.webkit_cookie_manager_delete_cookie_finish);
}

}  // namespace sylk_webkitgtk
