#include "brimlet_core_device/src/guide_check.h"

#include <map>

namespace brimlet_core_device {

std::shared_ptr<GuideCheck> GuideCheck::of(
    const quorvane_help_document::EmbeddedHelpDocument& document) {
  static std::mutex mutex;
  static std::map<const quorvane_help_document::EmbeddedHelpDocument*, std::shared_ptr<GuideCheck>>
      checks;
  std::lock_guard lock(mutex);
  auto& check = checks[&document];
  if (!check) check = std::make_shared<GuideCheck>(document);
  return check;
}

uint64_t GuideCheck::ticket() {
  std::lock_guard lock(mutex_);
  return checks_ended_;
}

GuideCheck::Folder GuideCheck::folder(uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    if (checks_ended_ > ticket) return *last_;
  }
  // The queue runs one request at a time, so no other check runs meanwhile.
  Folder checked = document_.write_guide();
  std::lock_guard lock(mutex_);
  ++checks_ended_;
  last_ = checked;
  return checked;
}

}  // namespace brimlet_core_device
