// Test helper: requests sent through one edit control of a fixture device at once and polled
// together on this thread until every one is answered, as an editor sending a burst has them.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "async/local_executor.h"
#include "device_fixture.h"

namespace brimlet_core_device::fixtures {

using Answer = base::Result<core_device_interface::DeviceResponse, pelvar_error::PelvarError>;

// The answers in sent order; `after_first_round` runs once every request was polled once;
// `answered`, when given, receives the requests' indices in the order their answers came.
inline std::vector<Answer> run_together(const DeviceTest::Built& built,
                                        std::vector<core_device_interface::DeviceRequest> requests,
                                        const std::function<void()>& after_first_round = {},
                                        std::vector<size_t>* answered = nullptr) {
  std::vector<async::Future<Answer>> futures;
  for (auto& request : requests) {
    futures.push_back(built.device->edit_control()->handle_request(std::move(request)));
  }
  std::vector<std::optional<Answer>> answers(futures.size());
  bool first_round = true;
  async::block_on(async::Future<base::Unit>([&](async::Context& cx) -> async::Poll<base::Unit> {
    bool all = true;
    for (size_t i = 0; i < futures.size(); ++i) {
      if (answers[i]) continue;
      auto polled = futures[i].poll(cx);
      if (polled.is_pending()) {
        all = false;
      } else {
        answers[i].emplace(std::move(polled).value());
        if (answered) answered->push_back(i);
      }
    }
    if (std::exchange(first_round, false) && after_first_round) after_first_round();
    if (!all) return async::kPending;
    return base::Unit{};
  }));
  std::vector<Answer> out;
  for (auto& a : answers) out.push_back(std::move(*a));
  return out;
}

}  // namespace brimlet_core_device::fixtures
