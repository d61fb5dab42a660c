#include "run_loop_timer/timer.h"

#include <utility>

#include "run_loop/failure.h"

namespace run_loop_timer {

struct Timer::Record {
  run_loop::Clock::duration interval;
  Callback callback;
  run_loop::Handle pending;  // the next call
  bool active = false;
};

namespace {

constexpr std::string_view kTarget = "quorvane_run_loop_timer";

void fire(const run_loop::WeakRunLoopLocal& loop, const std::weak_ptr<Timer::Record>& weak);

// Schedules the next call, releasing (and so cancelling) the one scheduled before.
void schedule_next(Timer::Record& record, const run_loop::RunLoopLocal& local,
                   const std::weak_ptr<Timer::Record>& weak) {
  record.pending = local.schedule(
      record.interval, [loop = local.downgrade(), weak] { fire(loop, weak); });
}

// The scheduled call holds the run loop and the record weakly: a firing that outlives
// either does nothing.
void fire(const run_loop::WeakRunLoopLocal& loop, const std::weak_ptr<Timer::Record>& weak) {
  std::optional<run_loop::RunLoopLocal> local = loop.upgrade();
  std::shared_ptr<Timer::Record> record = weak.lock();
  if (!local || record == nullptr || !record->active) return;
  // A failing call is logged and the timer goes on.
  run_loop::run_isolated(kTarget, "RunLoop timer callback", [&] { record->callback(*local); });
  // Scheduled even when the callback stopped the timer; that call then does nothing.
  schedule_next(*record, *local, weak);
}

}  // namespace

Timer::Timer(run_loop::Clock::duration interval, Callback callback)
    : record_(std::make_shared<Record>(Record{interval, std::move(callback), {}, false})) {}

Timer::~Timer() { stop(); }

// A moved-from timer has no record: it stays stopped and starting it does nothing.
void Timer::start(const run_loop::RunLoopLocal& run_loop) {
  if (record_ == nullptr || record_->active) return;
  record_->active = true;
  schedule_next(*record_, run_loop, record_);
}

void Timer::stop() {
  if (record_ == nullptr) return;
  record_->active = false;
  run_loop::Handle pending = std::move(record_->pending);
  pending.cancel();
}

bool Timer::is_started() const { return record_ != nullptr && record_->active; }

}  // namespace run_loop_timer
