// Test helper: a result as one comparable text.
#pragma once

#include <string>

#include "pelvar_error/status_code.h"

namespace brimlet_core_device::fixtures {

// "ok" for a success; "<STATUS>: <message>" for a device error.
template <class R>
std::string outcome(const R& result) {
  if (result.ok()) return "ok";
  return std::string(pelvar_error::status_code_text(result.error().code())) + ": " +
         result.error().message();
}

}  // namespace brimlet_core_device::fixtures
