// The two shapes of every settings request: load and read one field, or load, change one field
// and write the whole record back. The thread that polls the request.
#pragma once

#include <utility>

#include "async/future.h"
#include "brimlet_core_device/settings_requests.h"

namespace brimlet_core_device {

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

// `change` (record&) -> Result<Reply> changes the loaded record; a refusal ends the request
// unwritten. Otherwise the record is written and, once written, the reply is the answer.
template <class Reply, class Change>
SettingsFuture<Reply> change_setting(Change change) {
  using Out = base::Result<Reply, pelvar_error::PelvarError>;
  return async::then(
      load_global_settings(),
      [change = std::move(change)](
          base::Result<settings::BrimletGlobalSettings, pelvar_error::PelvarError> loaded) mutable
      -> SettingsFuture<Reply> {
        if (!loaded.ok()) return async::ready(Out(base::err(std::move(loaded).error())));
        Out reply = change(*loaded);
        if (!reply.ok()) return async::ready(std::move(reply));
        return async::map(
            update_brimlet_global_settings(std::move(*loaded)),
            [reply = std::move(reply)](
                base::Result<base::Unit, pelvar_error::PelvarError> written) mutable -> Out {
              if (!written.ok()) return base::err(std::move(written).error());
              return std::move(reply);
            });
      });
}

}  // namespace brimlet_core_device
