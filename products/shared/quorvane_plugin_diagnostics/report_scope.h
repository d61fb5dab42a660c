// The values a report carries besides its message: tags, extras and the fingerprint that
// groups repeated reports into one issue on the service. The client keeps one process-wide
// scope; each report layers its own on top for that one event. Plain data; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace quorvane_plugin_diagnostics {

struct ReportScope {
  std::map<std::string, std::string, std::less<>> tags;
  std::map<std::string, json::Value, std::less<>> extra;
  std::vector<std::string> fingerprint;  // empty: the service groups by itself

  void set_tag(std::string_view key, std::string_view value) {
    tags.insert_or_assign(std::string(key), std::string(value));
  }
  void set_extra(std::string_view key, json::Value value) {
    extra.insert_or_assign(std::string(key), std::move(value));
  }

  // This scope with `top` layered over it: its tags and extras win, and its fingerprint
  // replaces ours when it has one.
  ReportScope layered(const ReportScope& top) const {
    ReportScope out = *this;
    for (const auto& [key, value] : top.tags) out.tags.insert_or_assign(key, value);
    for (const auto& [key, value] : top.extra) out.extra.insert_or_assign(key, value);
    if (!top.fingerprint.empty()) out.fingerprint = top.fingerprint;
    return out;
  }
};

}  // namespace quorvane_plugin_diagnostics
