// Runs audio through Brimlet Pro's processor directly, in 512-frame 32-bit blocks as a host
// plays (not an offline bounce), for the figures that need settings the render tool does not
// reach (custom factors, ADAA, the monitor). Main thread of the bench.
#pragma once

#include <cstddef>
#include <functional>

#include "clap_render/audio_file.h"
#include "parameters/control_state.h"

namespace peak_figures {

using Controls = brimlet_core_device::parameters::BrimletControlState;

// The output, as long as the input; `setup` sets the controls before the processor is built,
// `at_frame` (when given) may change them before the block that starts at each frame. The
// output is not shifted by the processor's latency.
clap_render::AudioData run_processor(
    const clap_render::AudioData& input, const std::function<void(Controls&)>& setup,
    const std::function<void(Controls&, std::size_t frame)>& at_frame = {});

}  // namespace peak_figures
