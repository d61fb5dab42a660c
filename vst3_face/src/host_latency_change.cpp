#include "vst3_face/host_latency_change.h"

#include <cstring>

#include "vst3_wrapper_kit/clap_host.h"

namespace vst3_face {
namespace {

bool CLAP_ABI request(const clap_host_t* host, uint32_t latency_samples) noexcept {
  if (host == nullptr || host->host_data == nullptr) return false;
  return static_cast<vst3_wrapper_kit::Clap::IHost*>(host->host_data)
      ->request_latency_change(latency_samples);
}

constexpr zorv_host_latency_change_t kExtension{&request};

}  // namespace

const zorv_host_latency_change_t& host_latency_change_extension() { return kExtension; }

const void* face_host_extension(const char* extension_id) {
  if (extension_id != nullptr && std::strcmp(extension_id, ZORV_EXT_HOST_LATENCY_CHANGE) == 0) {
    return &kExtension;
  }
  return nullptr;
}

}  // namespace vst3_face
