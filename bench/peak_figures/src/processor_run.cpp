/*
 * Feeds a whole recording through one processor instance block by block and collects what comes
 * out. Controls are set up first, then the processor is built on them, and each block is copied
 * in, processed and copied out at the same position. The processor lives across all blocks, so its
 * state carries over from one to the next.
 */
#include "src/processor_run.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core_device_interface/processor.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"
#include "pelvar_event/event_list.h"
#include "precision_processor/precision_processor.h"
#include "telemetry/atomic.h"

namespace peak_figures {

clap_render::AudioData run_processor(const clap_render::AudioData& input,
                                     const std::function<void(Controls&)>& setup,
                                     const std::function<void(Controls&, std::size_t)>& at_frame) {
  constexpr std::size_t kBlock = 512;
  namespace audio_buffer = pelvar_audio_buffer;
  auto controls = std::make_shared<Controls>();
  // Called without a test for empty, so a setup function must be given, unlike `at_frame`.
  setup(*controls);
  auto telemetry = std::make_shared<brimlet_core_device::telemetry::AtomicTelemetry>();
  brimlet_core_device::precision_processor::PrecisionProcessor processor(controls, telemetry,
                                                                         kBlock, input.sample_rate);
  const std::size_t channels = input.channel_count();
  audio_buffer::OwnedAudioBuffer<float> in(channels, kBlock), out(channels, kBlock);
  const std::vector<audio_buffer::AudioBufferMut<float>> ins{in.view()}, outs{out.view()};
  // No input events are ever added; settings change through the shared controls instead.
  pelvar_event::DeviceEventList events(16), notes(16);
  pelvar_event::ParamEventList params(16);

  clap_render::AudioData output;
  output.sample_rate = input.sample_rate;
  output.channels.assign(channels, std::vector<float>(input.frame_count()));
  for (std::size_t pos = 0; pos < input.frame_count(); pos += kBlock) {
    // The last block may be short: 1000 frames run as 512 and then 488.
    const std::size_t n = std::min<std::size_t>(kBlock, input.frame_count() - pos);
    // Runs only at multiples of 512, so a change wanted at frame 700 can take effect at 512 or
    // 1024, not between.
    if (at_frame) at_frame(*controls, pos);
    for (std::size_t c = 0; c < channels; ++c) {
      std::copy_n(input.channels[c].begin() + pos, n, in.view().channel_mut(c)->begin());
    }
    audio_buffer::AudioPortBuffers<float> buffers(ins, outs, kBlock, n, 0);
    const core_device_interface::DeviceProcessContext context{buffers, events,       notes,
                                                              params,  std::nullopt, false};
    // A refused block ends the whole run; the output gathered so far is dropped.
    if (!processor.process(context).ok()) throw std::runtime_error("the processor refused a block");
    for (std::size_t c = 0; c < channels; ++c) {
      std::copy_n(out.view().channel(c)->begin(), n, output.channels[c].begin() + pos);
    }
  }
  return output;
}

}  // namespace peak_figures
