// A device's user presets: the in-memory library behind one lock, and the file work that
// refreshes or replaces it as worker-pool jobs. The lock is held only to copy or replace the
// whole list, never across file work. Any thread but the audio thread; the futures are
// polled on the request's thread and never block it.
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
#include "pelvar_worker_pool/job_handle.h"
#include "quorvane_user_presets/user_preset.h"
#include "quorvane_user_presets/user_preset_file.h"

namespace quorvane_user_presets {

template <class Values>
class UserPresetStore {
 public:
  using Presets = std::vector<UserPreset<Values>>;
  using PresetsResult = base::Result<Presets, pelvar_error::PelvarError>;
  using SaveResult = base::Status<pelvar_error::PelvarError>;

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

  // Reads the file on a worker (first poll) and, when done, makes what was read the
  // in-memory library. Gives what was read.
  async::Future<PresetsResult> reload() const {
    std::optional<pelvar_worker_pool::JobHandle<Presets>> job;
    return async::Future<PresetsResult>(
        [state = state_, job = std::move(job)](async::Context& cx) mutable -> async::Poll<PresetsResult> {
          if (!job) {
            job.emplace(pelvar_worker_pool::spawn_job(
                [path = state->path, config = state->config]() -> Presets {
                  return load_user_preset_file<Values>(path, config);
                }));
          }
          auto polled = job->poll(cx);
          if (polled.is_pending()) return async::kPending;
          auto loaded = std::move(polled).value();
          if (!loaded.ok()) return PresetsResult(base::err(std::move(loaded).error()));
          auto guard = state->library.lock();
          if (state->library.is_poisoned()) return PresetsResult(base::err(access_error(*state)));
          *guard = *loaded;
          return PresetsResult(std::move(*loaded));
        });
  }

  // Writes `library` as the whole file on a worker (first poll); when the write succeeded the
  // in-memory library becomes `library`. A failed write leaves the in-memory library as it was.
  async::Future<SaveResult> save(Presets library) const {
    std::optional<pelvar_worker_pool::JobHandle<base::Unit>> job;
    return async::Future<SaveResult>(
        [state = state_, library = std::move(library), job = std::move(job)](
            async::Context& cx) mutable -> async::Poll<SaveResult> {
          if (!job) {
            job.emplace(pelvar_worker_pool::spawn_job(
                [path = state->path, config = state->config, copy = library]() mutable {
                  return save_user_preset_file<Values>(path, config, std::move(copy));
                }));
          }
          auto polled = job->poll(cx);
          if (polled.is_pending()) return async::kPending;
          auto saved = std::move(polled).value();
          if (!saved.ok()) return SaveResult(base::err(std::move(saved).error()));
          auto guard = state->library.lock();
          if (state->library.is_poisoned()) return SaveResult(base::err(access_error(*state)));
          *guard = std::move(library);
          return SaveResult(base::Unit{});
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

  static pelvar_error::PelvarError access_error(const State& state) {
    return pelvar_error::PelvarError(
        pelvar_error::StatusCode::Internal,
        fmt::format("Failed to access saved {} user presets", state.config.product_label));
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane_user_presets
