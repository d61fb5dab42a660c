// The two shapes of every settings request: load and read one field, or load, change one field
// and write the whole record back, each as jobs on the settings file's one queue. The thread
// that polls the request.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "async/future.h"
#include "brimlet_core_device/settings_requests.h"
#include "brimlet_core_device/src/job_future.h"
#include "pelvar_worker_pool/serial_queue.h"

namespace brimlet_core_device {

// The queue of every job that reads or writes settings.json.
std::shared_ptr<pelvar_worker_pool::SerialQueue> settings_file_queue();

// `work` run on the settings file's queue at the first poll.
template <class F>
auto settings_file_job(F work) {
  return file_job_future(&settings_file_queue, std::move(work));
}

// `read` (const record&) -> Reply, applied to the record loaded at the first poll.
template <class Reply, class Read>
SettingsFuture<Reply> read_setting(Read read) {
  using Out = base::Result<Reply, pelvar_error::PelvarError>;
  return async::map(
      load_global_settings(),
      [read = std::move(read)](
          base::Result<settings::BrimletGlobalSettings, pelvar_error::PelvarError> loaded) mutable
      -> Out {
        if (!loaded.ok()) return base::err(std::move(loaded).error());
        return read(*loaded);
      });
}

// `change` (record&) -> Result<Reply> changes the record read from the file; a refusal ends the
// request unwritten. Otherwise the record is written and, once written, the reply is the answer.
// Read, change and write are one job on the file's queue, so that two changes in flight never
// lose each other: each one reads what the one before it wrote.
template <class Reply, class Change>
SettingsFuture<Reply> change_setting(Change change) {
  using Out = base::Result<Reply, pelvar_error::PelvarError>;
  return settings_file_job([change = std::move(change)]() mutable -> Out {
    std::optional<Out> reply;
    auto written = settings::change_brimlet_global_settings_blocking(
        [&](settings::BrimletGlobalSettings& record) -> base::Status<pelvar_error::PelvarError> {
          Out changed = change(record);
          if (!changed.ok()) return base::err(std::move(changed).error());
          reply.emplace(std::move(changed));
          return base::ok_status<pelvar_error::PelvarError>();
        });
    if (!written.ok()) return base::err(std::move(written).error());
    return std::move(*reply);
  });
}

}  // namespace brimlet_core_device
