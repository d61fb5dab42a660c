// The two shapes of every settings request: load and read one field, or load, change one field
// and write the whole record back, each as jobs on the settings file's one queue (a read queued
// behind a change that waits for another process's lock reads the file as it is). The thread
// that polls the request.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "async/future.h"
#include "brimlet_core_device/settings_requests.h"
#include "pelvar_worker_pool/serial_queue.h"
#include "quorvane_product_data/file_queue.h"

namespace brimlet_core_device {

// The queue of every job that reads or writes settings.json.
std::shared_ptr<pelvar_worker_pool::SerialQueue> settings_file_queue();

// `read` () run on the settings file's queue at the first poll, behind the changes queued
// before it.
template <class F>
auto settings_file_read(F read) {
  return quorvane_product_data::start_file_read(&settings_file_queue, std::move(read));
}

// `change` (const EditTurn&) run on the settings file's queue at the first poll; `cancel` ends
// its wait for another process's lock.
template <class F>
auto settings_file_change(std::shared_ptr<const quorvane_product_data::LockWaitCancel> cancel,
                          F change) {
  return quorvane_product_data::start_file_change(&settings_file_queue, std::move(cancel),
                                                  std::move(change));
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
// lose each other: each one reads what the one before it wrote. `shared`'s instance going away
// ends its wait for another process's lock.
template <class Reply, class Change>
SettingsFuture<Reply> change_setting(const BrimletDeviceShared& shared, Change change) {
  using Out = base::Result<Reply, pelvar_error::PelvarError>;
  return settings_file_change(
      shared.file_edit_waits,
      [change = std::move(change)](const quorvane_product_data::EditTurn& turn) mutable -> Out {
        std::optional<Out> reply;
        auto written = settings::change_brimlet_global_settings_blocking(
            [&](settings::BrimletGlobalSettings& record)
                -> base::Status<pelvar_error::PelvarError> {
              Out changed = change(record);
              if (!changed.ok()) return base::err(std::move(changed).error());
              reply.emplace(std::move(changed));
              return base::ok_status<pelvar_error::PelvarError>();
            },
            turn);
        if (!written.ok()) return base::err(std::move(written).error());
        return std::move(*reply);
      });
}

}  // namespace brimlet_core_device
