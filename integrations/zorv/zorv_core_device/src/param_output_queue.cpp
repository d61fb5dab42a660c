#include "zorv_core_device/param_output_queue.h"

#include <thread>

#include "zorv_log/rt.h"

namespace zorv_core_device {
namespace {

using zorv_pelvar_common::HostEvent;
using zorv_pelvar_common::HostEventKind;

constexpr const char* kTarget = "zorv_core_device::notification_sink";

HostEvent host_event_of(const QueuedParamEvent& queued) {
  HostEvent event;
  event.time = 0;
  event.param_id = queued.param_id;
  switch (queued.kind) {
    case QueuedParamEvent::Kind::GestureBegin:
      event.kind = HostEventKind::ParamGestureBegin;
      break;
    case QueuedParamEvent::Kind::GestureEnd:
      event.kind = HostEventKind::ParamGestureEnd;
      break;
    case QueuedParamEvent::Kind::Value:
      event.kind = HostEventKind::ParamValue;
      event.value = queued.value;
      break;
  }
  return event;  // note id, port, channel and key stay wildcards
}

}  // namespace

ParamOutputQueue::ParamOutputQueue(std::shared_ptr<zorv_clap_adapter::HostParams> host_params)
    : host_params_(std::move(host_params)), ring_(kInitialCapacity) {}

void ParamOutputQueue::lock_for_writer() {
  while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

void ParamOutputQueue::grow_locked() {
  std::vector<QueuedParamEvent> bigger(ring_.size() * 2);
  for (std::size_t i = 0; i < len_; ++i) bigger[i] = ring_[(head_ + i) % ring_.size()];
  ring_.swap(bigger);
  head_ = 0;
}

void ParamOutputQueue::push(const QueuedParamEvent& event) {
  lock_for_writer();
  if (len_ == ring_.size()) grow_locked();
  ring_[(head_ + len_) % ring_.size()] = event;
  ++len_;
  unlock();
  if (host_params_) host_params_->request_flush();
}

void ParamOutputQueue::drain(zorv_pelvar_common::HostOutputEvents& output) {
  if (busy_.exchange(true, std::memory_order_acquire)) {
    if (zorv_log::rt::rt_log_enabled(zorv_log::Level::Debug, kTarget))
      zorv_log::rt::write_rt_log(zorv_log::Level::Debug, kTarget,
                                 "zorv_param_output_queue.drain: pending queue is busy");
    return;
  }
  while (len_ > 0) {
    if (!output.try_push(host_event_of(ring_[head_]))) break;
    head_ = (head_ + 1) % ring_.size();
    --len_;
  }
  unlock();
}

std::size_t ParamOutputQueue::len() {
  lock_for_writer();
  const std::size_t n = len_;
  unlock();
  return n;
}

}  // namespace zorv_core_device
