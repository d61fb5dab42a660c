#include "zorv_qelt_gui/background_url_probe.h"

namespace zorv_qelt_gui {

BackgroundUrlProbe::BackgroundUrlProbe(std::string url) {
  auto [sender, receiver] = async::oneshot::channel<std::optional<UrlProbeFailure>>();
  receiver_.emplace(std::move(receiver));
  thread_ = std::thread([url = std::move(url), sender = std::move(sender)]() mutable {
    sender.send(probe_url(url));
  });
}

BackgroundUrlProbe::~BackgroundUrlProbe() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace zorv_qelt_gui
