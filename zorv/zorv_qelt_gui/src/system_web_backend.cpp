#include "zorv_qelt_gui/system_web_backend.h"

#include <cstdlib>

#include "sylk_editor_host/editor_host_image.h"
#include "sylk_remote/editor_host_launcher.h"
#include "sylk_remote/proxy_backend.h"

namespace zorv_qelt_gui {

base::Status<std::string> system_web_backend_ready() {
  // All the rest (writing the editor host, starting it, its web engine) is found out later,
  // off the host's thread, and reported as the editor's loss.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return base::err(std::string("DISPLAY is not set"));
  return base::ok_status<std::string>();
}

std::shared_ptr<sylk::Backend> system_web_backend(
    std::function<void(std::string_view why)> on_lost) {
  return sylk_remote::make_proxy_backend(
      {.launch = sylk_remote::editor_host_launcher(sylk_editor_host::editor_host_image()),
       .on_lost = std::move(on_lost)});
}

void end_system_web_backends() { sylk_remote::end_all_editor_hosts(); }

}  // namespace zorv_qelt_gui
