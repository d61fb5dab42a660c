// The development-URL probe run on a thread of its own, so that opening an editor never waits
// for a server that does not answer: the GUI thread awaits the result as a future and turns
// its run loop meanwhile. The owner joins the thread when it goes (after at most the probe's
// budget), so no thread outlives the editor or the plug-in. Owned and awaited on one thread.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "async/future.h"
#include "async/oneshot.h"
#include "zorv_qelt_gui/url_probe.h"

namespace zorv_qelt_gui {

class BackgroundUrlProbe {
 public:
  // Starts probing `url`; the receiver gives probe_url's answer.
  explicit BackgroundUrlProbe(std::string url);
  ~BackgroundUrlProbe();
  BackgroundUrlProbe(const BackgroundUrlProbe&) = delete;
  BackgroundUrlProbe& operator=(const BackgroundUrlProbe&) = delete;

  using Result = async::oneshot::Receiver<std::optional<UrlProbeFailure>>::Output;
  // The result; take it once.
  async::Future<Result> take_result() { return async::Future<Result>(std::move(*receiver_)); }

 private:
  std::optional<async::oneshot::Receiver<std::optional<UrlProbeFailure>>> receiver_;
  std::thread thread_;
};

}  // namespace zorv_qelt_gui
