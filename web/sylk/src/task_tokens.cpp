#include "sylk/src/task_tokens.h"

#include <atomic>

namespace sylk {

TaskTokens::Token TaskTokens::add(SchemeTaskId task) {
  // Process-wide, so that no two requests of any web view ever hold the same token.
  static std::atomic<Token> next{1};
  Token token = next.fetch_add(1);
  std::lock_guard lock(mutex_);
  tokens_[task] = token;
  return token;
}

std::optional<TaskTokens::Token> TaskTokens::get(SchemeTaskId task) const {
  std::lock_guard lock(mutex_);
  auto entry = tokens_.find(task);
  if (entry == tokens_.end()) return std::nullopt;
  return entry->second;
}

void TaskTokens::remove(SchemeTaskId task) {
  std::lock_guard lock(mutex_);
  tokens_.erase(task);
}

}  // namespace sylk
