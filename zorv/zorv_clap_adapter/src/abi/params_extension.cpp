// "clap.params": the parameter list, values and texts from the instance's parameter
// table, and the flush outside process through the processor guards. Answered for every
// instance.
#include <cstring>
#include <string_view>

#include "base/thread_id.h"
#include "zorv_clap_adapter/interface/events.h"
#include "zorv_clap_adapter/src/abi/c_text.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

using zorv_log::Level;

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::params_extension";
constexpr uint32_t kInvalidId = 0xFFFFFFFF;

// Count, get_value and flush log through the rt logger, while the listing and text callbacks use
// the ZLOG macros. CLAP lets a host call flush on the audio thread while the plug-in is active, so
// keep new lines on that path on this helper. fmt checks the format string against its arguments
// at compile time.
template <class... Args>
void rt_line(Level level, fmt::format_string<Args...> format, Args&&... args) {
  zorv_log::rt::rt_log(level, kTarget, format, std::forward<Args>(args)...);
}

// The parameter table of an initialised instance, or null.
const PluginParamsQuery* params_of(PluginInstanceState& s) {
  // Null either before init has stored the runtime or when the instance gave no params object;
  // callers treat both alike. The pointer is borrowed: the runtime is set once and deleted only
  // with the instance state, so nobody here frees it.
  const PluginRuntime* runtime = s.runtime();
  return runtime == nullptr ? nullptr : runtime->params.get();
}

uint32_t pack_flags(const ParamFlags& f) {
  // The order is part of the ABI: entry k becomes bit k of CLAP's parameter flags, from stepped at
  // bit 0 to enumeration at bit 16. Inserting or reordering an entry shifts the meaning of those
  // behind it, and nothing fails to compile.
  const bool bits[] = {f.stepped,
                       f.periodic,
                       f.hidden,
                       f.read_only,
                       f.bypass,
                       f.automatable,
                       f.automatable_per_note_id,
                       f.automatable_per_key,
                       f.automatable_per_channel,
                       f.automatable_per_port,
                       f.modulatable,
                       f.modulatable_per_note_id,
                       f.modulatable_per_key,
                       f.modulatable_per_channel,
                       f.modulatable_per_port,
                       f.requires_process,
                       f.enumeration};
  uint32_t packed = 0;
  // A stepped, automatable enumeration sets bits 0, 5 and 16, which gives 1 + 32 + 65536 = 65569.
  for (uint32_t k = 0; k < std::size(bits); ++k) packed |= bits[k] ? (1u << k) : 0u;
  return packed;
}

// 0xFFFFFFFF is CLAP's invalid id everywhere; VST3 parameter ids must fit 31 bits.
bool id_refused(uint32_t id, PluginFormat format) {
  // 0x7FFFFFFF passes for every format, 0x80000000 is refused for VST3 only, and 0xFFFFFFFF is
  // refused whatever the format.
  return id == kInvalidId || (format == PluginFormat::Vst3 && (id & 0x80000000u) != 0);
}

uint32_t CLAP_ABI params_count(const clap_plugin_t* plugin) {
  return guarded(uint32_t{0}, [&]() -> uint32_t {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_line(Level::Warn, "params.count: missing plugin instance");
      return 0;
    }
    const PluginParamsQuery* params = params_of(*s);
    if (params == nullptr) {
      rt_line(Level::Warn, "params.count: plugin instance is not initialized");
      return 0;
    }
    // The number is the table's own and is not filtered by id_refused, so the host's indexes match
    // those params_get_info passes to the same table. A parameter with a refused id still takes up
    // an index.
    const uint32_t count = params->param_count();
    rt_line(Level::Debug, "params.count: count={}", count);
    return count;
  });
}

bool CLAP_ABI params_get_info(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* out) {
  return guarded(false, [&] {
    if (out == nullptr) {
      ZLOG_WARN(kTarget, "params.get_info: null output pointer index={}", index);
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "params.get_info: missing plugin instance index={}", index);
      return false;
    }
    const PluginParamsQuery* params = params_of(*s);
    if (params == nullptr) {
      ZLOG_WARN(kTarget, "params.get_info: plugin instance is not initialized index={}", index);
      return false;
    }
    // The table judges the index; there is no range check here. The result must be tested before
    // info is dereferenced.
    auto info = params->get_info(index);
    if (!info.ok()) {
      ZLOG_WARN(kTarget, "params.get_info: invalid index={}", index);
      return false;
    }
    // Checked before the first write to out, so a refused parameter leaves the host's record as it
    // was.
    if (id_refused(info->id, s->host_context.format())) {
      ZLOG_ERROR(kTarget, "params.get_info: rejecting unsupported parameter id index={} id={} format={}",
                 index, info->id, format_text(s->host_context.format()));
      return false;
    }
    const uint32_t flags = pack_flags(info->flags);
    ZLOG_DEBUG(kTarget, "params.get_info: index={} id={} name={} flags={} thread={}", index, info->id,
               info->name, flags, base::current_thread_id_text());
    out->id = info->id;
    out->flags = flags;
    // CLAP hosts hand the cookie back in parameter events as a shortcut to the parameter. With
    // null there, events have to be resolved by parameter id.
    out->cookie = nullptr;
    // name and module are char arrays inside CLAP's record, so sizeof gives their real capacity.
    // With a pointer it would give the pointer's size.
    copy_into_field(out->name, sizeof(out->name), info->name);
    copy_into_field(out->module, sizeof(out->module), info->module);
    out->min_value = info->min_value;
    out->max_value = info->max_value;
    out->default_value = info->default_value;
    return true;
  });
}

bool CLAP_ABI params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
  return guarded(false, [&] {
    if (out == nullptr) {
      rt_line(Level::Warn, "params.get_value: null output pointer param_id={}", id);
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_line(Level::Warn, "params.get_value: missing plugin instance param_id={}", id);
      return false;
    }
    const PluginParamsQuery* params = params_of(*s);
    if (params == nullptr) {
      rt_line(Level::Warn, "params.get_value: plugin instance is not initialized param_id={}", id);
      return false;
    }
    // The host's double is written only after the lookup has succeeded, so an unknown id leaves it
    // unchanged.
    auto value = params->get_value(id);
    if (!value.ok()) {
      rt_line(Level::Warn, "params.get_value: invalid param_id={}", id);
      return false;
    }
    *out = *value;
    rt_line(Level::Debug, "params.get_value: param_id={} value={}", id, *value);
    return true;
  });
}

bool CLAP_ABI params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value,
                                   char* buffer, uint32_t capacity) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "params.value_to_text: missing plugin instance param_id={}", id);
      return false;
    }
    const PluginParamsQuery* params = params_of(*s);
    if (params == nullptr) {
      ZLOG_WARN(kTarget, "params.value_to_text: plugin instance is not initialized param_id={}", id);
      return false;
    }
    auto text = params->value_to_text(id, value);
    if (!text.ok()) {
      ZLOG_WARN(kTarget, "params.value_to_text: invalid param_id={} value={}", id, value);
      return false;
    }
    ZLOG_DEBUG(kTarget, "params.value_to_text: param_id={} value={} text={} thread={}", id, value,
               *text, base::current_thread_id_text());
    // The buffer and its capacity are not checked in this callback but passed on as the host gave
    // them. The writer's answer becomes the callback's, so a valid text can still end in false.
    return write_c_str_buffer(buffer, capacity, *text);
  });
}

bool CLAP_ABI params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text,
                                   double* out) {
  return guarded(false, [&] {
    // Has to come before the string_view is built, because that constructor measures the text up
    // to its terminating zero and may not be given null.
    if (text == nullptr || out == nullptr) {
      ZLOG_WARN(kTarget, "params.text_to_value: null pointer param_id={}", id);
      return false;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "params.text_to_value: missing plugin instance param_id={}", id);
      return false;
    }
    std::string_view bytes(text);
    // The text comes from the host as raw bytes. It is checked before it reaches the parameter
    // table or a log line; this refusal therefore logs only the id.
    if (utf8_error(bytes)) {
      ZLOG_WARN(kTarget, "params.text_to_value: invalid utf8 param_id={}", id);
      return false;
    }
    const PluginParamsQuery* params = params_of(*s);
    if (params == nullptr) {
      ZLOG_WARN(kTarget, "params.text_to_value: plugin instance is not initialized param_id={}", id);
      return false;
    }
    auto value = params->text_to_value(id, bytes);
    if (!value.ok()) {
      ZLOG_WARN(kTarget, "params.text_to_value: invalid param_id={} text={}", id, bytes);
      return false;
    }
    ZLOG_DEBUG(kTarget, "params.text_to_value: param_id={} text={} value={} thread={}", id, bytes,
               *value, base::current_thread_id_text());
    *out = *value;
    return true;
  });
}

// Runs the flush inside the processor guard, the same one that start_processing and reset go
// through. It does not wait: when the guard is taken, this flush is dropped and its events are not
// kept for later.
void flush_active(PluginInstanceState& s, const InputEvents& input, OutputEvents& output) {
  // Starts as success and is overwritten only when the processor really ran. When the callback
  // finds no processor, the check at the end stays quiet and only the one warning appears.
  PluginStatus result = base::Unit{};
  const bool ran = s.processors.with_processor_mut([&](ActiveProcessor* processor) {
    if (processor == nullptr) {
      rt_line(Level::Warn, "params.flush: active processor state is inconsistent");
      return;
    }
    result = processor->flush_params(input, output);
  });
  // False means the guard was held elsewhere and the callback never ran. The two depths help tell
  // a running process call from a nested or parallel flush; fd includes this flush, as
  // params_flush counts itself first.
  if (!ran) {
    rt_line(Level::Debug, "params.flush active busy pd={} fd={}", s.process_depth.count(),
            s.flush_depth.count());
    rt_line(Level::Warn, "params.flush: active processor is busy");
    return;
  }
  if (!result.ok()) rt_line(Level::Warn, "params.flush: processor failed: {}", result.error().display());
}

void flush_inactive(PluginInstanceState& s, const InputEvents& input, OutputEvents& output) {
  // Gives up instead of waiting, unlike deactivate and destroy. While init, activation or
  // deactivation holds the guard, the processor may be on its way between slots, so neither slot
  // can be relied on.
  if (!s.lifecycle.try_acquire()) {
    rt_line(Level::Warn, "params.flush: lifecycle is busy");
    return;
  }
  LifecycleHold hold(s.lifecycle);
  // Asked again under the guard: an activation may have completed after params_flush looked and
  // before the guard was won. The inactive slot would then be empty although a processor exists.
  if (s.processors.active_present()) {
    // The lifecycle guard is given back first, since flush_active needs only the processor guard
    // and would otherwise make an activate on another thread be refused for the length of the
    // flush.
    hold.reset();
    flush_active(s, input, output);
    return;
  }
  PluginStatus result = base::Unit{};
  const bool ran = s.processors.with_inactive_processor_mut([&](InactiveProcessor* processor) {
    // Happens before init has filled the slot, or after a failed activation whose replacement
    // processor could not be created either.
    if (processor == nullptr) {
      rt_line(Level::Warn, "params.flush: no active or inactive processor is available");
      return;
    }
    result = processor->flush_params(input, output);
  });
  if (!ran) {
    rt_line(Level::Warn, "params.flush: inactive processor is busy");
    return;
  }
  if (!result.ok()) rt_line(Level::Warn, "params.flush: processor failed: {}", result.error().display());
}

void CLAP_ABI params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                           const clap_output_events_t* out) {
  guarded_void([&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) return;
    RtDepthScope depth(s->flush_depth);
    // Only noted, not refused. Whether the flush can run beside a process call is decided by the
    // processor guard in flush_active.
    if (s->process_depth.count() != 0) {
      rt_line(Level::Debug, "params.flush enter pd={}", s->process_depth.count());
    }
    InputEvents input(in);
    OutputEvents output(out);
    // This look is taken without the lifecycle guard and may be out of date a moment later. If the
    // processor becomes active meanwhile, flush_inactive notices and switches over; if it becomes
    // inactive, flush_active finds null, warns and drops the flush.
    if (s->processors.active_present()) {
      flush_active(*s, input, output);
    } else {
      flush_inactive(*s, input, output);
    }
  });
}

}  // namespace

// The order is fixed by CLAP's struct. One constant table serves all instances, as each function
// finds its instance through the plugin argument.
const clap_plugin_params_t kParamsExtension{&params_count,         &params_get_info,
                                            &params_get_value,     &params_value_to_text,
                                            &params_text_to_value, &params_flush};

}  // namespace zorv_clap_adapter::abi
