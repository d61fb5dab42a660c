// The CLAP process callback: checks the host's record and buffers, converts the transport
// and runs the block on the active processor without ever waiting. Audio thread; logs only
// through the realtime log.
#include <string_view>

#include "zorv_clap_adapter/interface/events.h"
#include "zorv_clap_adapter/interface/process_buffer.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

using zorv_log::Level;

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::plugin_callbacks";

template <class... Args>
void rt_line(Level level, fmt::format_string<Args...> format, Args&&... args) {
  zorv_log::rt::rt_log(level, kTarget, format, std::forward<Args>(args)...);
}

clap_process_status process_body(PluginInstanceState& s, const clap_process_t& process) {
  // Marks this thread as being inside process until the return. state.load looks at this mark and
  // refuses a load made from within the callback.
  RtDepthScope depth(s.process_depth);
  const uint32_t max_frames = s.max_frames.load(std::memory_order_relaxed);
  // A maximum of 0 means no activation has succeeded yet and switches the check off. With a
  // maximum of 512, a block of 512 frames passes and one of 513 is an error.
  if (max_frames != 0 && process.frames_count > max_frames) return CLAP_PROCESS_ERROR;

  auto audio = AudioProcessBuffer::validate(process.audio_inputs, process.audio_inputs_count,
                                            process.audio_outputs, process.audio_outputs_count,
                                            process.frames_count);
  if (!audio.ok()) {
    rt_line(Level::Error, "plugin.process: invalid audio buffers: {}",
            buffer_error_text(audio.error()));
    return CLAP_PROCESS_ERROR;
  }

  clap_process_status status = CLAP_PROCESS_SLEEP;
  // The block runs only if the processor can be had at once; the result is false when it was not
  // run. The status therefore leaves through the captured variable.
  const bool ran = s.processors.with_processor_mut([&](ActiveProcessor* processor) {
    if (processor == nullptr) {
      rt_line(Level::Debug, "plugin.process: no processor is available");
      status = CLAP_PROCESS_SLEEP;
      return;
    }
    InputEvents input(process.in_events);
    OutputEvents output(process.out_events);
    ProcessContext context{std::nullopt, *audio, input, output, process.frames_count};
    // Without a host transport the context keeps nullopt, so a processor must cope with having
    // none.
    if (process.transport != nullptr) context.transport = convert_transport(*process.transport);
    auto result = processor->process(context);
    if (result.ok()) {
      // CLAP counts its error as 0 and continue as 1, so a result of 0 becomes 1, continue. The
      // result's enumerators must keep CLAP's order for this shift to hold.
      status = static_cast<clap_process_status>(*result) + 1;
    } else {
      rt_line(Level::Error, "plugin.process: processor failed: {}", result.error().display());
      status = CLAP_PROCESS_ERROR;
    }
  });
  // Someone else has the processor, so this block is skipped, not waited for. The flush depth in
  // the debug line helps to tell whether a parameter flush was running.
  if (!ran) {
    rt_line(Level::Debug, "plugin.process busy fd={}", s.flush_depth.count());
    rt_line(Level::Warn, "plugin.process: processor is busy");
    return CLAP_PROCESS_SLEEP;
  }
  return status;
}

}  // namespace

clap_process_status CLAP_ABI plugin_process(const clap_plugin_t* plugin,
                                            const clap_process_t* process) {
  return guarded(clap_process_status{CLAP_PROCESS_ERROR}, [&]() -> clap_process_status {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_line(Level::Error, "plugin.process: missing plugin instance");
      return CLAP_PROCESS_ERROR;
    }
    // Answered with sleep, whereas a missing instance above is an error.
    if (process == nullptr) {
      rt_line(Level::Warn, "plugin.process: null process pointer");
      return CLAP_PROCESS_SLEEP;
    }
    return process_body(*s, *process);
  });
}

}  // namespace zorv_clap_adapter::abi
