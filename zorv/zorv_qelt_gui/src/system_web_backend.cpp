#include "zorv_qelt_gui/system_web_backend.h"

#include "sylk_webkitgtk/webkitgtk_backend.h"

namespace zorv_qelt_gui {

std::shared_ptr<sylk::Backend> system_web_backend() { return sylk_webkitgtk::make_backend(); }

}  // namespace zorv_qelt_gui
