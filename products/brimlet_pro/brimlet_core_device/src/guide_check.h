// The check and write of the user guide's files, shared by the help requests that arrive while
// one is under way: a burst of requests for different sections checks the guide's megabytes
// once instead of once each, and never two checks of one guide run at once. Every request of
// a guide runs on that guide's queue, one after another; each still writes its own jump page
// and opens its own target. ticket() on the thread that polls the request; folder() on the
// guide's queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "pelvar_worker_pool/serial_queue.h"
#include "quorvane_help_document/help_document.h"

namespace brimlet_core_device {

class GuideCheck {
 public:
  using Folder = base::Result<std::filesystem::path, quorvane_help_document::HelpDocumentError>;

  // The process's one check of `document` (a static value, so that its place names it: one
  // table has one content key).
  static std::shared_ptr<GuideCheck> of(
      const quorvane_help_document::EmbeddedHelpDocument& document);

  explicit GuideCheck(const quorvane_help_document::EmbeddedHelpDocument& document)
      : document_(document), queue_(std::make_shared<pelvar_worker_pool::SerialQueue>()) {}

  // Taken when a request arrives: which checks had ended by then.
  uint64_t ticket();
  // The outcome of a check that ended after `ticket` was taken (one that was under way or
  // queued ahead when the request came), or else of a new check. Only on the queue.
  Folder folder(uint64_t ticket);
  // The queue on which the guide's requests run.
  const std::shared_ptr<pelvar_worker_pool::SerialQueue>& queue() const { return queue_; }

 private:
  const quorvane_help_document::EmbeddedHelpDocument& document_;
  const std::shared_ptr<pelvar_worker_pool::SerialQueue> queue_;
  std::mutex mutex_;  // guards the two fields below; never held during a check
  uint64_t checks_ended_ = 0;
  std::optional<Folder> last_;
};

}  // namespace brimlet_core_device
