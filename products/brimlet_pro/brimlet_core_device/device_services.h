// What the device needs of the world outside the host for the requests that open something:
// the program launcher behind the desktop's default handler, the product's web page and the
// user guide it writes out. Fixed at construction; the jobs copy what they use.
#pragma once

#include <memory>
#include <string>

#include "process_launch/program_launcher.h"
#include "quorvane_help_document/help_document.h"

namespace brimlet_core_device {

struct BrimletDeviceServices {
  // Starts the default handler (the real launcher in the plug-in, a recording fake in tests).
  std::shared_ptr<process_launch::ProgramLauncher> launcher;
  // The address "brimlet.open_product_page" opens.
  std::string product_page_url;
  // The guide "brimlet.open_help_document" writes out; a static value that outlives the device.
  const quorvane_help_document::EmbeddedHelpDocument* help_document = nullptr;
};

}  // namespace brimlet_core_device
