// A web view's running custom-scheme requests: each task key with the token of the request
// that holds it now. A key may come again for a later request; its fresh token then no longer
// equals the one an earlier request's answer holds, so that answer writes nothing. Any
// thread: one lock, held only for the lookup or update.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "sylk/scheme_task.h"

namespace sylk {

class TaskTokens {
 public:
  using Token = uint64_t;

  // Records a fresh token for `task` (replacing an earlier one) and gives it.
  Token add(SchemeTaskId task);
  std::optional<Token> get(SchemeTaskId task) const;
  void remove(SchemeTaskId task);

 private:
  mutable std::mutex mutex_;
  std::map<SchemeTaskId, Token> tokens_;
};

}  // namespace sylk
