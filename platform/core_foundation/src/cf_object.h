// The common header of every object this stand-in hands out as a CFTypeRef, so that one
// CFRetain/CFRelease pair serves strings and run-loop objects alike. Any thread.
#pragma once

#include <atomic>

namespace core_foundation::detail {

struct CfObject {
  virtual ~CfObject() = default;
  std::atomic<long> references{1};
};

}  // namespace core_foundation::detail
