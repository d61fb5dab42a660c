// Answers the host's latency query from the latency cell that each activation replaces.
// Any thread; lock-free.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "zorv_clap_adapter/interface/extensions/latency.h"

namespace zorv_core_device {

// 0 until the first activation, then the latency the latest activation reported.
using LatencyCell = std::atomic<uint32_t>;

class LatencyAdapter final : public zorv_clap_adapter::PluginLatencyExtension {
 public:
  explicit LatencyAdapter(std::shared_ptr<const LatencyCell> cell) : cell_(std::move(cell)) {}

  uint32_t latency_frames() const override { return cell_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<const LatencyCell> cell_;
};

}  // namespace zorv_core_device
