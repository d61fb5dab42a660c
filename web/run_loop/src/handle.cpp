#include "run_loop/handle.h"

#include <utility>

namespace run_loop {

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    cancel();
    canceller_ = std::move(other.canceller_);
  }
  return *this;
}

void Handle::cancel() {
  Callback canceller = std::exchange(canceller_, nullptr);
  if (canceller) canceller();
}

}  // namespace run_loop
