// The processors' entry points from the CLAP layer: its records are wrapped in the device
// framework's host views, on the stack, and handed to the work functions.
#include "zorv_core_device/processor_adapter.h"
#include "zorv_pelvar_common/clap_host_views.h"

namespace zorv_core_device {

using zorv_pelvar_common::ClapHostAudio;
using zorv_pelvar_common::ClapInputEvents;
using zorv_pelvar_common::ClapOutputEvents;

zorv_clap_adapter::PluginResult<zorv_clap_adapter::ProcessStatus> ProcessorAdapter::process(
    zorv_clap_adapter::ProcessContext& context) {
  const ClapHostAudio audio(context.audio);
  const ClapInputEvents input(context.input_events);
  ClapOutputEvents output(context.output_events);
  std::optional<pelvar_transport::HostTransport> transport;
  if (context.transport) transport = zorv_pelvar_common::host_transport(*context.transport);
  return process_block(zorv_pelvar_common::HostProcessBlock{transport ? &*transport : nullptr,
                                                            audio, input, output, context.frames});
}

zorv_clap_adapter::PluginStatus ProcessorAdapter::flush_params(
    const zorv_clap_adapter::InputEvents& input, zorv_clap_adapter::OutputEvents& output) {
  ClapOutputEvents out(output);
  return flush(ClapInputEvents(input), out);
}

zorv_clap_adapter::PluginStatus InactiveProcessorAdapter::flush_params(
    const zorv_clap_adapter::InputEvents& input, zorv_clap_adapter::OutputEvents& output) {
  ClapOutputEvents out(output);
  return flush(ClapInputEvents(input), out);
}

}  // namespace zorv_core_device
