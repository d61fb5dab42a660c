#include "quorvane_support_file/diagnostic_context.h"

#include "json/write.h"

namespace quorvane_support_file {

std::string diagnostic_context_json(const DiagnosticContext& c) {
  return json::write_compact(json::Object{
      {"instance_id", json::Number::from_u64(c.instance_id)},
      {"plugin_version", c.plugin_version},
      {"session_id", c.session_id},
      {"host", c.host},
      {"host_version", c.host_version},
      {"plugin_format", c.plugin_format},
      {"os", c.os},
      {"os_version", c.os_version},
      {"arch", c.arch},
  });
}

}  // namespace quorvane_support_file
