#include "quorvane_gui_bridge/src/invoke_reader.h"

#include <optional>
#include <system_error>
#include <utility>

namespace quorvane_gui_bridge::browser {

InvokeRead read_invoke_text(std::string_view text) {
  auto invoke = read_invoke(text);
  if (!invoke.ok()) return base::err(invoke.error().message());
  return std::move(invoke).value();
}

InvokeReader::~InvokeReader() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

async::Future<InvokeRead> InvokeReader::read(std::string text) {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([shared = shared_] { run(*shared); });
    } catch (const std::system_error&) {
      return async::ready(read_invoke_text(text));
    }
  }
  auto [answer, result] = async::oneshot::channel<InvokeRead>();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(Job{std::move(text), std::move(answer)});
  }
  shared_->wake.notify_one();
  // The sender goes unsent only when the reader is dropped, and the connections it reads for
  // go before it.
  return async::map(async::Future<async::oneshot::Receiver<InvokeRead>::Output>(std::move(result)),
                    [](async::oneshot::Receiver<InvokeRead>::Output read) -> InvokeRead {
                      if (!read.ok()) return base::err(std::string("the call was not read"));
                      return std::move(read).value();
                    });
}

void InvokeReader::run(Shared& shared) {
  while (true) {
    std::optional<Job> job;
    {
      std::unique_lock lock(shared.mutex);
      shared.wake.wait(lock, [&] { return shared.stopping || !shared.jobs.empty(); });
      if (shared.stopping) return;
      job.emplace(std::move(shared.jobs.front()));
      shared.jobs.pop_front();
    }
    // A call of a connection that has ended is not worth reading. The text, and the values of
    // a call whose connection ended meanwhile, are freed here too.
    if (job->answer.is_canceled()) continue;
    job->answer.send(read_invoke_text(job->text));
  }
}

}  // namespace quorvane_gui_bridge::browser
