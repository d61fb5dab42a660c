// A device's user presets: the in-memory library behind one lock, and the file work that
// refreshes or replaces it as worker-pool jobs, one after another on the file's queue (and,
// for changes, under the file's edit lock across processes; a reload queued behind a change
// that waits for another process reads the file as it is). The library lock is held only to
// copy or replace the whole list, never across file work. Any thread but the audio thread; the
// futures are polled on the request's thread and never block it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "async/future.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "pelvar_worker_pool/serial_queue.h"
#include "quorvane_product_data/file_queue.h"
#include "quorvane_user_presets/user_preset.h"
#include "quorvane_user_presets/user_preset_file.h"

namespace quorvane_user_presets {

template <class Values>
class UserPresetStore {
 public:
  using Presets = std::vector<UserPreset<Values>>;
  using PresetsResult = base::Result<Presets, pelvar_error::PelvarError>;
  using SaveResult = base::Status<pelvar_error::PelvarError>;
  using Cancel = std::shared_ptr<const quorvane_product_data::LockWaitCancel>;
  using Turn = quorvane_product_data::EditTurn;

  // A store whose library is filled by reading the file now, on this thread (an unreadable
  // file is set aside at once).
  static UserPresetStore open(std::filesystem::path path, UserPresetFileConfig config) {
    Presets initial = load_user_preset_file<Values>(path, config);
    return UserPresetStore(std::move(path), config, std::move(initial));
  }

  UserPresetStore(std::filesystem::path path, UserPresetFileConfig config, Presets initial)
      : state_(std::make_shared<State>(std::move(path), config, std::move(initial))) {}

  const std::filesystem::path& path() const { return state_->path; }
  const UserPresetFileConfig& config() const { return state_->config; }

  // A copy of the in-memory library; INTERNAL when the lock is poisoned.
  PresetsResult presets() const {
    auto guard = state_->library.lock();
    if (state_->library.is_poisoned()) return base::err(access_error(*state_));
    return Presets(*guard);
  }

  // Reads the file on a worker (first poll) and makes what was read the in-memory library.
  // Gives what was read.
  async::Future<PresetsResult> reload() const {
    return quorvane_product_data::start_file_read(
        file_queue(), [state = state_]() -> PresetsResult {
          Presets loaded = load_user_preset_file<Values>(state->path, state->config);
          BASE_TRY(replace_library(*state, loaded));
          return loaded;
        });
  }

  // Writes `library` as the whole file on a worker (first poll); when the write succeeded the
  // in-memory library becomes `library`. A failed write leaves the in-memory library as it was.
  // `cancel` ends its wait for another process's lock (the plug-in instance is going away).
  async::Future<SaveResult> save(Presets library, Cancel cancel = {}) const {
    return changed(
        std::move(cancel),
        [state = state_, library = std::move(library)](const Turn& turn) mutable -> SaveResult {
          BASE_TRY(save_user_preset_file<Values>(state->path, state->config, library, turn));
          return replace_library(*state, std::move(library));
        });
  }

  // One change of the library as one read-modify-write of the file, under the file's edit
  // lock so that no other process's change falls in between: reads the file (the in-memory
  // library becomes what was read), lets `edit` (Presets&) -> Result<T> change the list (a
  // refusal ends here, nothing written) and writes it (the in-memory library becomes what was
  // written). Gives the edit's value once the write has returned; a file that cannot be read,
  // or a lock that cannot be had (or whose wait `cancel` ended), fails the change with the file
  // left as it was.
  template <class T, class Edit>
  async::Future<base::Result<T, pelvar_error::PelvarError>> edit(Edit change,
                                                                 Cancel cancel = {}) const {
    using Out = base::Result<T, pelvar_error::PelvarError>;
    return changed(std::move(cancel),
                   [state = state_, change = std::move(change)](const Turn& turn) mutable -> Out {
                     Presets library;
                     std::optional<T> touched;
                     auto written = change_user_preset_file<Values>(
                         state->path, state->config, library,
                         [&](Presets& read) -> base::Status<pelvar_error::PelvarError> {
                           BASE_TRY(replace_library(*state, read));
                           Out edited = change(read);
                           if (!edited.ok()) return base::err(std::move(edited).error());
                           touched.emplace(std::move(*edited));
                           return base::ok_status<pelvar_error::PelvarError>();
                         },
                         turn);
                     if (!written.ok()) return base::err(std::move(written).error());
                     BASE_TRY(replace_library(*state, std::move(library)));
                     return Out(std::move(*touched));
                   });
  }

  // Marks the library lock as broken, as a holder that failed mid-change would (for tests and
  // for callers that detect such a failure themselves).
  void poison() { state_->library.lock().poison(); }

 private:
  struct State {
    State(std::filesystem::path p, UserPresetFileConfig c, Presets initial)
        : path(std::move(p)), config(c), library(std::move(initial)) {}
    const std::filesystem::path path;
    const UserPresetFileConfig config;
    mutable base::PoisonMutex<Presets> library;
  };

  // Every job on the file runs on the file's one queue, shared by every store of the process
  // (each editor's device has one), so that no edit overlaps another and none is lost; a job
  // runs to its end even when its request was dropped. Started at the first poll: this gives
  // the queue then.
  auto file_queue() const {
    return [key = state_->path.string()] { return pelvar_worker_pool::SerialQueue::for_key(key); };
  }

  template <class F>
  auto changed(Cancel cancel, F work) const {
    return quorvane_product_data::start_file_change(file_queue(), std::move(cancel),
                                                    std::move(work));
  }

  static base::Status<pelvar_error::PelvarError> replace_library(State& state, Presets presets) {
    auto guard = state.library.lock();
    if (state.library.is_poisoned()) return base::err(access_error(state));
    *guard = std::move(presets);
    return base::ok_status<pelvar_error::PelvarError>();
  }

  static pelvar_error::PelvarError access_error(const State& state) {
    return pelvar_error::PelvarError(
        pelvar_error::StatusCode::Internal,
        fmt::format("Failed to access saved {} user presets", state.config.product_label));
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane_user_presets
