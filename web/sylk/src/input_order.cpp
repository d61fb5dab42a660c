#include "sylk/input_order.h"

namespace sylk {

void InputOrder::submit(InputKind kind, uint64_t event) {
  if (kind == InputKind::Motion && !held_.empty() && held_.back().kind == InputKind::Motion) {
    const uint64_t older = held_.back().event;
    held_.back().event = event;
    platform_.discard(older);
  } else {
    held_.push_back({kind, event});
  }
  pump();
}

void InputOrder::deliver(const Held& held) {
  platform_.deliver(held.event, editable_focus_);
  if (held.kind == InputKind::Scroll) return;
  awaited_ = next_probe_++;
  platform_.probe(awaited_);
}

void InputOrder::pump() {
  // The platform may answer or submit from inside a delivery: the loop below sees it.
  if (pumping_) return;
  pumping_ = true;
  while (!held_.empty() && (held_.front().kind == InputKind::Scroll || awaited_ == 0)) {
    const Held next = held_.front();
    held_.pop_front();
    deliver(next);
  }
  pumping_ = false;
  if (held_.empty() && recheck_scheduled_) {
    platform_.cancel_recheck();
    recheck_scheduled_ = false;
  } else if (!held_.empty() && !recheck_scheduled_) {
    platform_.schedule_recheck(kRecheck);
    recheck_scheduled_ = true;
  }
}

void InputOrder::answered(uint64_t probe, bool editable_focus) {
  // Answers come in the order the probes were made; an older one says nothing new.
  if (probe <= last_answer_) return;
  last_answer_ = probe;
  editable_focus_ = editable_focus;
  if (awaited_ != 0 && probe >= awaited_) {
    awaited_ = 0;
    pump();
  }
}

void InputOrder::recheck() {
  recheck_scheduled_ = false;
  if (held_.empty() || awaited_ == 0) return;
  // Answered only after the awaited probe, unless the engine lost that one's answer.
  platform_.probe(next_probe_++);
  platform_.schedule_recheck(kRecheck);
  recheck_scheduled_ = true;
}

void InputOrder::reset() {
  std::deque<Held> dropped;
  dropped.swap(held_);
  awaited_ = 0;
  last_answer_ = next_probe_ - 1;
  editable_focus_ = false;
  if (recheck_scheduled_) platform_.cancel_recheck();
  recheck_scheduled_ = false;
  for (const Held& held : dropped) platform_.discard(held.event);
}

}  // namespace sylk
