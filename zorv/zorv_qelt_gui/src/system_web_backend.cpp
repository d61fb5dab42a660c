#include "zorv_qelt_gui/system_web_backend.h"

#include "sylk_editor_host/editor_host_image.h"
#include "sylk_remote/editor_host_launcher.h"
#include "sylk_remote/proxy_backend.h"

namespace zorv_qelt_gui {

std::shared_ptr<sylk::Backend> system_web_backend() {
  return sylk_remote::make_proxy_backend(
      {.launch = sylk_remote::editor_host_launcher(sylk_editor_host::editor_host_image())});
}

}  // namespace zorv_qelt_gui
