#include "qelt/init_scripts.h"

#include "qelt/src/page_scripts.h"

namespace qelt {

std::string get_initialization_scripts(bool include_invoke) {
  std::string text;
  text.append(page_scripts::k_registry).append("\n").append(page_scripts::k_channel);
  if (include_invoke) text.append("\n").append(page_scripts::k_invoke);
  return text;
}

}  // namespace qelt
