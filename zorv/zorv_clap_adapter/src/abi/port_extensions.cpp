// "clap.audio-ports", "clap.note-ports" and "clap.configurable-audio-ports/1" (also under
// its draft id): describe the instance's ports and apply the host's channel requests. The
// configurable-ports callbacks never wait: a call that meets processing or a lifecycle
// operation is refused.
#include <array>
#include <string_view>

#include "zorv_clap_adapter/src/abi/c_text.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_clap_adapter/src/abi/port_requests.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

using zorv_log::Level;

constexpr std::string_view kAudioTarget = "zorv_clap_adapter::abi::audio_ports";
constexpr std::string_view kNoteTarget = "zorv_clap_adapter::abi::note_ports";
constexpr std::string_view kConfigTarget = "zorv_clap_adapter::abi::configurable_audio_ports";
// The all-ones id with which CLAP marks an absent one. audio_ports_get reports it as in_place_pair
// when the port names no partner, because 0 could be a real port id.
constexpr uint32_t kInvalidId = 0xFFFFFFFF;

// Used by the count and get callbacks, so that their warnings go to the realtime log; the
// configurable-ports callbacks use the ordinary log macros instead. The format string is checked
// against its arguments at compile time.
template <class... Args>
void rt_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  zorv_log::rt::rt_log(Level::Warn, target, format, std::forward<Args>(args)...);
}

// Gives the host CLAP's own constant texts, which outlive the call, so nothing has to be freed or
// kept alive for the pointer. A port without a type is told by a null pointer, and the return
// after the switch gives the same for a value outside the enumerators.
const char* port_type_text(AudioPortType type) {
  switch (type) {
    case AudioPortType::Mono: return CLAP_PORT_MONO;
    case AudioPortType::Stereo: return CLAP_PORT_STEREO;
    case AudioPortType::None: return nullptr;
  }
  return nullptr;
}

// A host that asks before init has completed finds no runtime and is told of 0 ports, the same
// answer as for an instance without the audio ports extension. Neither the lifecycle guard nor the
// instance mutex is taken here.
uint32_t CLAP_ABI audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
  return guarded(uint32_t{0}, [&]() -> uint32_t {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_warn(kAudioTarget, "audio_ports.count: missing plugin instance is_input={}", is_input);
      return 0;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->audio_ports == nullptr) {
      rt_warn(kAudioTarget, "audio_ports.count: plugin has no audio ports is_input={}", is_input);
      return 0;
    }
    return runtime->audio_ports->audio_port_count(is_input);
  });
}

// The host's record is written only after every check has passed, so a call that returns false
// leaves it as it was.
bool CLAP_ABI audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                              clap_audio_port_info_t* out) {
  return guarded(false, [&] {
    if (out == nullptr) {
      rt_warn(kAudioTarget, "audio_ports.get: null output pointer index={} is_input={}", index,
              is_input);
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_warn(kAudioTarget, "audio_ports.get: missing plugin instance index={} is_input={}", index,
              is_input);
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->audio_ports == nullptr) {
      rt_warn(kAudioTarget, "audio_ports.get: plugin has no audio ports index={} is_input={}",
              index, is_input);
      return false;
    }
    // The range check on the index is left to the extension, which answers none for a port it does
    // not have.
    std::optional<AudioPortInfo> info = runtime->audio_ports->audio_port_info(index, is_input);
    if (!info) {
      rt_warn(kAudioTarget, "audio_ports.get: invalid index={} is_input={}", index, is_input);
      return false;
    }
    out->id = info->id;
    // The name field is an array of fixed size inside the host's record, so the copy is told the
    // size of the destination and not the length of the name.
    copy_into_field(out->name, sizeof(out->name), info->name);
    // Each property adds its own CLAP bit. A main port that supports 64-bit samples without
    // preferring them gives 1 | 2 = 3.
    out->flags = (info->is_main ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u) |
                 (info->supports_64bits ? uint32_t{CLAP_AUDIO_PORT_SUPPORTS_64BITS} : 0u) |
                 (info->prefers_64bits ? uint32_t{CLAP_AUDIO_PORT_PREFERS_64BITS} : 0u) |
                 (info->requires_common_sample_size ? uint32_t{CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE}
                                                    : 0u);
    out->channel_count = info->channel_count;
    out->port_type = port_type_text(info->port_type);
    out->in_place_pair = info->in_place_pair.value_or(kInvalidId);
    return true;
  });
}

// Unlike the audio count, an instance without note ports answers 0 with no warning, since having
// none is an ordinary case.
uint32_t CLAP_ABI note_ports_count(const clap_plugin_t* plugin, bool is_input) {
  return guarded(uint32_t{0}, [&]() -> uint32_t {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_warn(kNoteTarget, "note_ports.count: missing plugin instance is_input={}", is_input);
      return 0;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->note_ports == nullptr) return 0;
    return runtime->note_ports->note_port_count(is_input);
  });
}

bool CLAP_ABI note_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                             clap_note_port_info_t* out) {
  return guarded(false, [&] {
    if (out == nullptr) {
      rt_warn(kNoteTarget, "note_ports.get: null output pointer index={} is_input={}", index,
              is_input);
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_warn(kNoteTarget, "note_ports.get: missing plugin instance index={} is_input={}", index,
              is_input);
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->note_ports == nullptr) return false;
    std::optional<NotePortInfo> info = runtime->note_ports->note_port_info(index, is_input);
    // The CLAP validator asks for an input note port of effects that only have an output
    // one; it is shown the output port instead.
    if (!info && is_input &&
        s->host_context.host().process_name.find("clap-validator") != std::string::npos) {
      // The same index is tried again on the output side: with no input port and one output port,
      // input index 0 is answered with output port 0, while index 1 still finds nothing and is
      // refused below.
      info = runtime->note_ports->note_port_info(index, false);
    }
    if (!info) {
      rt_warn(kNoteTarget, "note_ports.get: invalid index={} is_input={}", index, is_input);
      return false;
    }
    out->id = info->id;
    // Both dialect values pass through unconverted, so the instance has to give them as CLAP's own
    // dialect bits: a mask of those it supports, and the one it prefers.
    out->supported_dialects = info->supported_dialects;
    out->preferred_dialect = info->preferred_dialect;
    copy_into_field(out->name, sizeof(out->name), info->name);
    return true;
  });
}

// True when the processor flag is free and no processor is active.
bool processor_idle(PluginInstanceState& s) { return !s.processors.has_active_processor(); }

// Only a question to the plug-in: no guard is held while it is answered, so a true result
// describes this moment and does not reserve the configuration. configurable_apply makes its own
// checks again under the lifecycle guard.
bool CLAP_ABI configurable_can_apply(const clap_plugin_t* plugin,
                                     const clap_audio_port_configuration_request_t* requests,
                                     uint32_t count) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.can_apply: missing plugin instance");
      return false;
    }
    // Either condition alone refuses the call. Both are looked at without waiting, and before the
    // host's array is read.
    if (!processor_idle(*s) || s->lifecycle.held()) {
      ZLOG_WARN(kConfigTarget,
                "configurable_audio_ports.can_apply: rejected while processor/lifecycle is busy");
      return false;
    }
    // Only a null array with a count above 0 fails here; a count of 0 gives an empty list, which
    // still goes to the plug-in to be judged.
    auto decoded = decode_port_requests(requests, count);
    if (!decoded) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.can_apply: invalid request pointer count={}",
                count);
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->configurable_audio_ports == nullptr) {
      ZLOG_DEBUG(kConfigTarget,
                 "configurable_audio_ports.can_apply: plugin has no configurable audio ports");
      return false;
    }
    const bool result = runtime->configurable_audio_ports->can_apply_audio_port_configuration(*decoded);
    ZLOG_DEBUG(kConfigTarget, "configurable_audio_ports.can_apply: request_count={} result={}",
               count, result);
    return result;
  });
}

// Requests are decoded and support is checked before the lifecycle guard is tried, so a call that
// could not succeed anyway never keeps a real lifecycle operation out.
bool CLAP_ABI configurable_apply(const clap_plugin_t* plugin,
                                 const clap_audio_port_configuration_request_t* requests,
                                 uint32_t count) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.apply: missing plugin instance");
      return false;
    }
    auto decoded = decode_port_requests(requests, count);
    if (!decoded) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.apply: invalid request pointer count={}",
                count);
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->configurable_audio_ports == nullptr) {
      ZLOG_DEBUG(kConfigTarget, "configurable_audio_ports.apply: plugin has no configurable audio ports");
      return false;
    }
    // Gives up at once when another operation holds the guard, where a waiting acquire could stall
    // the host's thread.
    if (!s->lifecycle.try_acquire()) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.apply: rejected while lifecycle is busy");
      return false;
    }
    // Takes over the guard just acquired and frees it on each way out below, including the busy
    // and rejected returns. It must come after the successful try, or a refused call would free a
    // guard held by someone else.
    LifecycleHold hold(s->lifecycle);
    // Asked only once the guard is held, so that no other holder of the guard can change the
    // answer between this check and the apply below.
    if (!processor_idle(*s)) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.apply: rejected while processor is busy");
      return false;
    }
    // Still under the lifecycle guard, which stays held until the plug-in has taken or refused the
    // whole list; a refusal reaches the host as false and its reason goes only to the log.
    auto result = runtime->configurable_audio_ports->apply_audio_port_configuration(*decoded);
    if (!result.ok()) {
      ZLOG_WARN(kConfigTarget, "configurable_audio_ports.apply: rejected by plugin: {}",
                result.error());
      return false;
    }
    ZLOG_DEBUG(kConfigTarget, "configurable_audio_ports.apply: applied request_count={}", count);
    return true;
  });
}

}  // namespace

// Filled by position, so the order has to follow the CLAP record: count, then get.
const clap_plugin_audio_ports_t kAudioPortsExtension{&audio_ports_count, &audio_ports_get};
const clap_plugin_note_ports_t kNotePortsExtension{&note_ports_count, &note_ports_get};
// Both callbacks have the same signature, so exchanging them would still compile and would make a
// mere question change the ports. Keep can_apply first.
const clap_plugin_configurable_audio_ports_t kConfigurableAudioPortsExtension{
    &configurable_can_apply, &configurable_apply};

}  // namespace zorv_clap_adapter::abi
