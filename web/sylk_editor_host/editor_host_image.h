// The editor host executable's bytes, carried inside the plug-in, which writes them to a
// per-user folder to start them (sylk_remote/editor_host_launcher.h). Any thread.
#pragma once

#include <cstdint>
#include <span>

namespace sylk_editor_host {

std::span<const uint8_t> editor_host_image();

}  // namespace sylk_editor_host
