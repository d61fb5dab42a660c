#include "run_loop/error.h"

namespace run_loop {

std::string_view error_text(Error error) {
  switch (error) {
    case Error::AlreadyInitialized: return "RunLoop was already initialized";
    case Error::NotInitialized: return "RunLoop is not initialized. Call RunLoop::init() first";
    case Error::WrongThread:
      return "RunLoop::init() must be called from the run loop thread. Automated tests that "
             "start a run loop must run one after another, not in parallel threads of one "
             "process.";
  }
  return "";
}

}  // namespace run_loop
