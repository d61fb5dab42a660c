// The CLAP plug-in record of one instance: its creation, the lifecycle callbacks (init,
// destroy, activate, deactivate, start and stop processing, reset, on_main_thread) and
// get_extension. Every callback checks its pointers and the instance's state first and
// answers its neutral value, with a fixed log line, when something is missing or busy.
#include <cmath>
#include <optional>
#include <string_view>

#include "base/main_thread.h"
#include "base/thread_id.h"
#include "zorv_clap_adapter/factory_tables.h"
#include "zorv_clap_adapter/interface/factory.h"
#include "zorv_clap_adapter/src/abi/entry_callbacks.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_clap_adapter/src/abi/qtractor_rules.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

using zorv_log::Level;

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::plugin_callbacks";

// The message goes in as an argument of "{}", not as the format string, so braces inside it are
// printed and not parsed.
void rt_line(Level level, std::string_view message) {
  zorv_log::rt::rt_log(level, kTarget, "{}", message);
}

// Builds everything in local variables and publishes it only at the end: runtime, inactive
// processor, instance, then the initialised flag. A failure before set_runtime leaves the state as
// it was, so the host may call init again.
bool init_body(PluginInstanceState& s) {
  if (!s.lifecycle.try_acquire()) {
    ZLOG_WARN(kTarget, "plugin.init: lifecycle is busy");
    return false;
  }
  LifecycleHold hold(s.lifecycle);
  bool slot_filled = false;
  {
    // The mutex covers only this look at the slot and is free again before the factory runs. The
    // lifecycle guard, held to the end, is what keeps a second init out.
    std::lock_guard<std::mutex> lock(s.instance_mutex);
    slot_filled = s.instance != nullptr;
  }
  if (s.runtime() != nullptr || slot_filled) {
    ZLOG_WARN(kTarget, "plugin.init: plugin instance is already initialized");
    return false;
  }

  // The proxies are shared with the state, so the instance can keep them. Their common initialised
  // flag is still false while the factory and the queries below run.
  PluginHost host{s.host_context,     s.host_params,     s.host_state, s.host_audio_ports,
                  s.host_note_ports, s.host_lifecycle, s.host_gui};
  PluginFactory* factory = s.entry_state->entry->plugin_factory();
  std::unique_ptr<PluginInstance> instance;
  if (factory != nullptr) instance = factory->create_plugin(s.plugin_id, std::move(host));
  // Covers both an entry without a factory and a factory that made nothing.
  if (instance == nullptr) {
    ZLOG_WARN(kTarget, "plugin.init: product factory returned no plugin core");
    return false;
  }

  const auto detected = s.host_context.host();
  ZLOG_INFO(kTarget,
            "plugin.init: host_context host=\"{}\" process=\"{}\" format={} clap_host_name=\"{}\"",
            detected.name, detected.process_name, format_text(s.host_context.format()),
            s.clap_host_name.value_or(""));

  // Each extension is asked for once and kept here, so later callbacks read it from the runtime
  // without taking the instance mutex. Fill in all fields before set_runtime: from then on other
  // threads may read them.
  auto runtime = std::make_unique<PluginRuntime>();
  runtime->audio_ports = instance->audio_ports();
  runtime->configurable_audio_ports = instance->configurable_audio_ports();
  runtime->note_ports = instance->note_ports();
  runtime->params = instance->params();

  // Nothing has been published at this point, so a failure drops the local runtime and instance
  // and the state stays uninitialised.
  auto processor = instance->initialize_processor();
  if (!processor.ok()) {
    ZLOG_WARN(kTarget, "plugin.init: inactive processor creation failed: {}", processor.error());
    return false;
  }

  runtime->state = instance->state();
  runtime->gui = instance->gui();
  runtime->render = instance->render();
  runtime->tail = instance->tail();
  runtime->latency = instance->latency();
  // Not a reason to refuse: get_extension hands out the latency table for every initialised
  // instance, with or without an object behind it.
  if (runtime->latency == nullptr) {
    ZLOG_WARN(kTarget,
              "plugin.init: plugin has no latency extension; exposing zero-latency wrapper fallback");
  }
  // These flags decide what extension_for offers. Params needs none, because its table is offered
  // either way.
  runtime->has_audio_ports = runtime->audio_ports != nullptr;
  runtime->has_configurable_audio_ports = runtime->configurable_audio_ports != nullptr;
  runtime->has_note_ports = runtime->note_ports != nullptr;
  runtime->has_state = runtime->state != nullptr;
  runtime->has_gui = runtime->gui != nullptr;
  runtime->has_render = runtime->render != nullptr;
  runtime->has_tail = runtime->tail != nullptr;
  runtime->has_latency = runtime->latency != nullptr;

  std::unique_ptr<InactiveProcessor> inactive = std::move(processor).value();
  // From here get_extension and the parameter callbacks see the instance. A flush on another
  // thread that finds no active processor still gives up, because the lifecycle guard is held
  // until the processor is in its slot.
  if (!s.set_runtime(std::move(runtime))) {
    ZLOG_WARN(kTarget, "plugin.init: runtime was already initialized");
    return false;
  }
  s.processors.put_inactive_processor_blocking(std::move(inactive));
  {
    std::lock_guard<std::mutex> lock(s.instance_mutex);
    s.instance = std::move(instance);
  }
  // Raised only when runtime, processor and instance are all in place, and the first thing
  // destroy_body lowers after taking the guard. The host proxies hold this same flag.
  s.initialised->store(true);
  // The thread check and the loop pump work with the host, so they come last, when no failure can
  // follow that would have to undo them. destroy_body takes both down again.
  s.thread_check = host_proxy::HostThreadCheck::attach(s.host);
  s.loop_pump = host_proxy::HostLoopPump::start(s.host);
  return true;
}

bool CLAP_ABI plugin_init(const clap_plugin_t* plugin) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "plugin.init: missing plugin instance");
      return false;
    }
    return init_body(*s);
  });
}

// What a completed activation still owes the host once the instance is free again.
enum class LatencyReport { None, ToHost, WithoutExtension, HostReadsIt };

// Activates under the lifecycle guard and the instance lock; none when refused or failed.
std::optional<LatencyReport> activate_locked(PluginInstanceState& s, double sample_rate,
                                             uint32_t min_frames, uint32_t max_frames) {
  // Refuses instead of waiting: a host that calls activate from inside another lifecycle callback
  // on the same thread would otherwise wait for itself.
  if (!s.lifecycle.try_acquire()) {
    ZLOG_WARN(kTarget, "plugin.activate: lifecycle is busy");
    return std::nullopt;
  }
  LifecycleHold hold(s.lifecycle);
  // Has to come before the inactive processor is taken, so that a refused second activation leaves
  // the slots untouched.
  if (s.processors.has_active_processor()) {
    ZLOG_WARN(kTarget, "plugin.activate: processor already exists or audio callback is busy");
    return std::nullopt;
  }
  const PluginRuntime* runtime = s.runtime();
  if (runtime == nullptr) {
    ZLOG_WARN(kTarget, "plugin.activate: plugin instance is not initialized");
    return std::nullopt;
  }
  // Ownership leaves the slot here. On success the processor returns as the active one from the
  // instance's activate; after a failed activate a new one is made below.
  std::unique_ptr<InactiveProcessor> inactive = s.processors.take_inactive_processor();
  if (inactive == nullptr) {
    ZLOG_WARN(kTarget, "plugin.activate: inactive processor is unavailable");
    return std::nullopt;
  }
  // The lifecycle guard is taken first and this mutex second, as in deactivate and destroy_body.
  // Taking them the other way round in new code could deadlock against these.
  std::lock_guard<std::mutex> lock(s.instance_mutex);
  if (s.instance == nullptr) {
    ZLOG_WARN(kTarget, "plugin.activate: plugin core is not initialized");
    return std::nullopt;
  }
  ActivationConfig config;
  // The tail proxy is passed only when the plug-in has a tail extension, because otherwise the
  // host is offered no tail table to query.
  if (runtime->has_tail) config.host_tail = s.host_tail.get();
  config.sample_rate = sample_rate;
  config.min_frames = min_frames;
  config.max_frames = max_frames;

  auto result = s.instance->activate(config, std::move(inactive));
  if (result.ok()) {
    // The limit is stored before the processor is put in its slot, so whoever finds the new
    // processor also finds the maximum it was activated with.
    s.max_frames.store(max_frames);
    s.processors.put_processor_blocking(std::move(result->processor));
    s.host_lifecycle->forget_kept_latency();
    // The first match wins: no change gives None, a change without a latency extension gives
    // WithoutExtension, and only then does the host's restart handling choose between ToHost and
    // HostReadsIt.
    if (!result->latency_changed) return LatencyReport::None;
    if (!runtime->has_latency) return LatencyReport::WithoutExtension;
    return s.host_lifecycle->restart_requests() == host_proxy::RestartRequests::Asked
               ? LatencyReport::ToHost
               : LatencyReport::HostReadsIt;
  }
  ZLOG_WARN(kTarget, "plugin.activate: plugin activate failed: {}", result.error());
  // The failed activate was given the old inactive processor, so the slot is empty. A fresh one
  // lets the host activate again or flush parameters while inactive; if this fails as well, later
  // activations are refused as unavailable.
  auto recreated = s.instance->initialize_processor();
  if (recreated.ok()) {
    s.processors.put_inactive_processor_blocking(std::move(recreated).value());
  } else {
    ZLOG_WARN(kTarget,
              "plugin.activate: inactive processor recreation failed after activation error: {}",
              recreated.error());
  }
  return std::nullopt;
}

// The latency change goes to the host only once the activation is complete and the guard
// and the instance lock are free again: a host that answers it on the spot by restarting the
// plug-in (deactivate, activate) and loading its project's state makes ordinary calls, which
// are carried out instead of refused as re-entry. Nothing of the instance is touched after
// the host's answer, which may even have destroyed it.
bool activate_body(PluginInstanceState& s, double sample_rate, uint32_t min_frames,
                   uint32_t max_frames) {
  const std::optional<LatencyReport> activated =
      activate_locked(s, sample_rate, min_frames, max_frames);
  if (!activated) return false;
  // All cases end in true: the activation has already succeeded, and reporting the latency cannot
  // undo that.
  switch (*activated) {
    case LatencyReport::None: break;
    case LatencyReport::ToHost: s.host_latency.changed(); break;
    case LatencyReport::WithoutExtension:
      ZLOG_WARN(kTarget, "plugin.activate: latency_changed requested without latency extension");
      break;
    case LatencyReport::HostReadsIt:
      ZLOG_DEBUG(kTarget,
                 "plugin.activate: latency change not reported: the host restarts the plug-in "
                 "from inside activate, and reads the latency itself");
      break;
  }
  return true;
}

// Limits the instance cannot run with: block buffers are sized by the maximum, and a
// process call is checked against it, so a zero maximum would let any block through to
// buffers that hold none. Refused before anything of the instance is touched, so it stays
// inactive and the next activation with sound values works.
bool activation_limits_ok(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
  // The finite test is needed besides the sign test: NaN <= 0.0 is false and infinity is positive,
  // so both would pass the second condition alone.
  if (!std::isfinite(sample_rate) || sample_rate <= 0.0) {
    ZLOG_WARN(kTarget, "plugin.activate: sample rate {} is not finite and positive", sample_rate);
    return false;
  }
  if (max_frames == 0) {
    ZLOG_WARN(kTarget, "plugin.activate: max_frames_count is 0");
    return false;
  }
  // Equal limits are fine and a minimum of 0 is accepted: 512 to 512 passes, 1024 to 512 is
  // refused.
  if (min_frames > max_frames) {
    ZLOG_WARN(kTarget, "plugin.activate: min_frames_count {} is above max_frames_count {}",
              min_frames, max_frames);
    return false;
  }
  return true;
}

bool CLAP_ABI plugin_activate(const clap_plugin_t* plugin, double sample_rate,
                              uint32_t min_frames, uint32_t max_frames) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "plugin.activate: missing plugin instance");
      return false;
    }
    if (!activation_limits_ok(sample_rate, min_frames, max_frames)) return false;
    return activate_body(*s, sample_rate, min_frames, max_frames);
  });
}

void CLAP_ABI plugin_deactivate(const clap_plugin_t* plugin) {
  guarded_void([&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "plugin.deactivate: missing plugin instance");
      return;
    }
    // Waits where activate refuses, because deactivate returns nothing and could not tell the host
    // that it was turned away.
    s->lifecycle.acquire_blocking();
    LifecycleHold hold(s->lifecycle);
    std::unique_ptr<ActiveProcessor> active = s->processors.take_active_processor();
    // No active processor means the instance is already inactive, so a repeated deactivate ends
    // here without a log line.
    if (active == nullptr) return;
    std::lock_guard<std::mutex> lock(s->instance_mutex);
    if (s->instance == nullptr) {
      ZLOG_WARN(kTarget, "plugin.deactivate: plugin core is not initialized");
      return;
    }
    // The instance turns the active processor back into an inactive one, which goes into the slot
    // where the next activate or an inactive flush looks for it.
    auto inactive = s->instance->deactivate(std::move(active));
    if (inactive.ok()) {
      s->processors.put_inactive_processor_blocking(std::move(inactive).value());
    } else {
      ZLOG_WARN(kTarget, "plugin.deactivate: plugin deactivate failed: {}", inactive.error());
    }
  });
}

// Changes nothing in the instance; it only reports whether an active processor exists. A busy
// guard counts as yes, an empty slot as no.
bool CLAP_ABI plugin_start_processing(const clap_plugin_t* plugin) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_line(Level::Warn, "plugin.start_processing: missing plugin instance");
      return false;
    }
    bool present = false;
    // Another thread inside a processor call or a hand-over: processing may go on.
    if (!s->processors.with_processor_mut([&](ActiveProcessor* p) { present = p != nullptr; })) {
      return true;
    }
    if (!present) rt_line(Level::Warn, "plugin.start_processing: no processor is available");
    return present;
  });
}

// Empty because start_processing records nothing that would have to be undone. The function must
// still exist, since CLAP hosts call it through the plug-in record.
void CLAP_ABI plugin_stop_processing(const clap_plugin_t*) {}

void CLAP_ABI plugin_reset(const clap_plugin_t* plugin) {
  guarded_void([&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) return rt_line(Level::Warn, "plugin.reset: missing plugin instance");
    bool present = false;
    // The guard keeps the reset from overlapping a flush or another user of the processor. When it
    // is taken, the reset is dropped with a warning and not made up for later.
    bool ran = s->processors.with_processor_mut([&](ActiveProcessor* p) {
      present = p != nullptr;
      if (p != nullptr) p->reset();
    });
    if (!ran) return rt_line(Level::Warn, "plugin.reset: processor is busy");
    if (!present) rt_line(Level::Debug, "plugin.reset: no processor is available");
  });
}

void CLAP_ABI plugin_on_main_thread(const clap_plugin_t* plugin) {
  guarded_void([&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "plugin.on_main_thread: missing plugin instance");
      return;
    }
    // Held here: a callback of the loop may destroy the instance, and the pump with it. The
    // pump belongs to the main thread; a host that calls elsewhere gets no turn.
    std::shared_ptr<host_proxy::HostLoopPump> pump =
        base::is_main_thread() ? s->loop_pump : nullptr;
    {
      // The scope must end before the pump's turn. A loop callback may destroy the instance,
      // destroy_body locks this same mutex, and a std::mutex locked twice by one thread deadlocks.
      std::lock_guard<std::mutex> lock(s->instance_mutex);
      if (s->instance == nullptr) {
        ZLOG_WARN(kTarget, "plugin.on_main_thread: plugin core is not initialized");
        return;
      }
      s->instance->on_main_thread();
    }
    // Last: nothing of the instance is touched after the loop's turn.
    if (pump != nullptr) pump->on_main_thread();
  });
}

// Destroys the GUI when no GUI callback runs. A GUI callback running meanwhile (on another
// thread, or the one that called destroy) keeps the instance: it frees it when it ends.
// Answers whether the freeing was left to that callback.
bool destroy_gui(PluginInstanceState& s, const PluginRuntime* runtime) {
  if (runtime == nullptr || runtime->gui == nullptr) {
    // Without a GUI there is nothing to destroy, but a GUI callback may still be between
    // its guard and its refusal.
    if (s.gui_callback_busy.claim_for_destroy() == GuiCallbackBusy::DestroyClaim::Deferred) {
      return true;
    }
    (void)s.gui_callback_busy.clear();
    return false;
  }
  // Own reference, so the GUI object outlives the calls below whatever happens to the runtime's
  // copy.
  std::shared_ptr<PluginGuiExtension> gui = runtime->gui;
  if (s.gui_callback_busy.claim_for_destroy() == GuiCallbackBusy::DestroyClaim::Deferred) {
    ZLOG_ERROR(kTarget,
               "skipping GUI destroy during plugin destruction because another GUI callback is "
               "active");
    return true;
  }
  // When the thread check refuses, the GUI's destroy is skipped, but the claim is still cleared
  // and the answer is still false, so destroy_body goes on to free the instance.
  if (s.gui_thread.check_only("destroy")) {
    if (auto main_thread = gui->main_thread()) main_thread->destroy();
    s.gui_thread.forget();
  }
  (void)s.gui_callback_busy.clear();
  return false;
}

void destroy_body(PluginInstanceState* s) {
  // Acquired without a LifecycleHold on purpose: finish_destroy may delete the state, and a hold
  // released at the end of this function would then touch freed memory.
  s->lifecycle.acquire_blocking();
  s->initialised->store(false);
  const PluginRuntime* runtime = s->runtime();
  const bool deferred = destroy_gui(*s, runtime);

  // In this branch the instance first deactivates the processor, and the inactive one it returns
  // is dropped with the block. The processor is thus gone before the instance's own destroy runs
  // below.
  std::unique_ptr<ActiveProcessor> active = s->processors.take_active_processor();
  if (active != nullptr) {
    std::lock_guard<std::mutex> lock(s->instance_mutex);
    if (s->instance != nullptr) {
      auto inactive = s->instance->deactivate(std::move(active));
      if (!inactive.ok()) {
        ZLOG_WARN(kTarget, "plugin.destroy: plugin deactivate failed: {}", inactive.error());
      }
    } else {
      ZLOG_WARN(kTarget, "plugin.destroy: plugin core is not initialized");
      active.reset();
    }
  } else if (runtime != nullptr) {
    // With a runtime present, init got as far as publishing, so the processor belongs in the
    // inactive slot and is taken and freed here.
    s->processors.take_inactive_processor().reset();
  } else {
    // A half-done init may still hold the flag; the slot then goes with the state.
    s->processors.try_take_inactive_processor().reset();
  }
  {
    // Emptying the slot under the mutex means an on_main_thread call from another thread either
    // finishes first or finds null and returns.
    std::lock_guard<std::mutex> lock(s->instance_mutex);
    if (s->instance != nullptr) {
      s->instance->destroy();
      s->instance.reset();
    }
  }
  // Nothing of the instance may stay registered with the host.
  if (auto pump = std::move(s->loop_pump)) pump->stop();
  s->thread_check.reset();
  // Must come before finish_destroy, as the guard is a member of the state that may be deleted
  // there.
  s->lifecycle.release();
  // When deferred, the running GUI callback does the freeing and may already have done so. Either
  // way s must not be used after the release above.
  if (!deferred) finish_destroy(s);
}

void CLAP_ABI plugin_destroy(const clap_plugin_t* plugin) {
  guarded_void([&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "plugin.destroy: missing plugin instance");
      return;
    }
    destroy_body(s);
  });
}

// The ids fall into three groups: tables every initialised instance offers, tables that depend on
// a has_ flag set during init, and unknown ids, which get null as CLAP asks for unsupported
// extensions.
const void* extension_for(const PluginRuntime& rt, std::string_view id) {
  if (id == CLAP_EXT_PARAMS) return &kParamsExtension;
  if (id == CLAP_EXT_LATENCY) return &kLatencyExtension;
  if (id == CLAP_PLUGIN_AS_VST3) return &kPluginAsVst3;
  if (id == CLAP_EXT_STATE) return rt.has_state ? &kStateExtension : nullptr;
  if (id == CLAP_EXT_AUDIO_PORTS) return rt.has_audio_ports ? &kAudioPortsExtension : nullptr;
  if (id == CLAP_EXT_NOTE_PORTS) return rt.has_note_ports ? &kNotePortsExtension : nullptr;
  // Both ids lead to the same table, so hosts that know the extension only by its compatibility id
  // find it too.
  if (id == CLAP_EXT_CONFIGURABLE_AUDIO_PORTS || id == CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT) {
    return rt.has_configurable_audio_ports ? &kConfigurableAudioPortsExtension : nullptr;
  }
  if (id == CLAP_EXT_RENDER) return rt.has_render ? &kRenderExtension : nullptr;
  if (id == CLAP_EXT_TAIL) return rt.has_tail ? &kTailExtension : nullptr;
  if (id == CLAP_EXT_GUI) return rt.has_gui ? &kGuiExtension : nullptr;
  if (id == CLAP_EXT_TIMER_SUPPORT) return &kTimerSupportExtension;
  if (id == CLAP_EXT_POSIX_FD_SUPPORT) return &kPosixFdSupportExtension;
  return nullptr;
}

const void* CLAP_ABI plugin_get_extension(const clap_plugin_t* plugin, const char* id) {
  return guarded(static_cast<const void*>(nullptr), [&]() -> const void* {
    if (id == nullptr) {
      rt_line(Level::Warn, "plugin.get_extension: null extension id");
      return nullptr;
    }
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_line(Level::Warn, "plugin.get_extension: missing plugin instance");
      return nullptr;
    }
    std::string_view wanted(id);
    // Answered before the runtime is looked at, so a host can ask for this one even before init.
    // The other ids need an initialised instance.
    if (wanted == ZORV_EXT_AU_HOST_IDENTIFIER) return &kAuHostIdentifier;
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr) {
      rt_line(Level::Warn, "plugin.get_extension: plugin instance is not initialized");
      return nullptr;
    }
    return extension_for(*runtime, wanted);
  });
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// initialised must be declared before the proxies that copy it, and clap_host_name before
// host_lifecycle, which reads the member because the parameter has been moved from.
PluginInstanceState::PluginInstanceState(ClapEntryState& entry, std::string id,
                                         const clap_host_t* host_record,
                                         std::optional<std::string> host_name, HostContext context)
    : plugin_id(std::move(id)),
      host_context(std::move(context)),
      clap_host_name(std::move(host_name)),
      entry_state(&entry),
      host(host_record),
      initialised(std::make_shared<std::atomic<bool>>(false)),
      host_params(std::make_shared<host_proxy::HostParamsProxy>(host_record, initialised)),
      host_state(std::make_shared<host_proxy::HostStateProxy>(host_record, initialised)),
      host_audio_ports(std::make_shared<host_proxy::HostAudioPortsProxy>(host_record, initialised)),
      host_note_ports(std::make_shared<host_proxy::HostNotePortsProxy>(host_record, initialised)),
      host_lifecycle(std::make_shared<host_proxy::HostLifecycleProxy>(
          host_record, initialised,
          host_takes_restart_requests(clap_host_name)
              ? host_proxy::RestartRequests::Asked
              : host_proxy::RestartRequests::KeptFromHost)),
      host_gui(std::make_shared<host_proxy::HostGuiProxy>(host_record, initialised)),
      host_latency(host_record, initialised),
      host_tail(host_record, initialised) {}

PluginInstanceState::~PluginInstanceState() {
  // The product's objects go before the runtime handles they may point into.
  instance.reset();
  // set_runtime gave ownership to this raw pointer. Without a successful init it is null, and
  // deleting null does nothing.
  delete runtime_.load();
}

// The exchange succeeds only while the pointer is null, so the runtime is set at most once and
// never replaced; pointers from runtime() stay valid until the state is deleted. On failure the
// unique_ptr still owns the new runtime and frees it, which is why release comes only after
// success.
bool PluginInstanceState::set_runtime(std::unique_ptr<PluginRuntime> runtime) {
  const PluginRuntime* expected = nullptr;
  if (!runtime_.compare_exchange_strong(expected, runtime.get())) return false;
  runtime.release();
  return true;
}

// Null for a null record and also for a record whose plugin_data is not set yet; callers handle
// the two alike.
PluginInstanceState* instance_state(const clap_plugin_t* plugin) {
  return plugin == nullptr ? nullptr : static_cast<PluginInstanceState*>(plugin->plugin_data);
}

// A plain CLAP instance reads "unknown", like a value outside the enum. Without a default label,
// compilers can warn when a new format is not handled here.
std::string_view format_text(PluginFormat format) {
  switch (format) {
    case PluginFormat::Vst3: return "vst3";
    case PluginFormat::Au: return "au";
    case PluginFormat::Aax: return "aax";
    case PluginFormat::Clap: return "unknown";
  }
  return "unknown";
}

// The last step of destruction, reached from destroy_body or, when that was deferred, left to the
// GUI callback. If state_loads takes over the destruction, nothing is freed or counted here.
void finish_destroy(PluginInstanceState* state) {
  if (state->state_loads.defer_destroy()) return;
  // Format and entry are fetched before the delete because both are reached through the state. The
  // entry itself is only pointed to and lives on.
  const PluginFormat format = state->host_context.format();
  ClapEntryState& entry = *state->entry_state;
  delete state;
  // Only instances in the plain CLAP format detach the entry's main thread. The count comes last,
  // when the state is already gone.
  if (format == PluginFormat::Clap) entry.entry->detach_main_thread();
  count_instance_destroyed(entry);
}

std::unique_ptr<PluginInstanceState> create_plugin_instance(
    ClapEntryState& entry_state, size_t record_index, std::string plugin_id,
    const clap_host_t* host, std::optional<std::string> clap_host_name, HostContext host_context) {
  const FactoryTables& tables = factory_tables(entry_state);
  // Catches an index past the end before the table is read below; with two records, index 2 gives
  // null.
  if (record_index >= tables.records.size()) return nullptr;
  auto state = std::make_unique<PluginInstanceState>(entry_state, std::move(plugin_id), host,
                                                     std::move(clap_host_name),
                                                     std::move(host_context));
  // Filled by position in the order of CLAP's struct. The descriptor is borrowed from the entry's
  // tables and must outlive the instance. plugin_data starts as null, so until it points to the
  // state, callbacks find no instance and give their neutral answer.
  state->plugin = clap_plugin_t{
      &tables.records[record_index]->clap,
      nullptr,
      &plugin_init,
      &plugin_destroy,
      &plugin_activate,
      &plugin_deactivate,
      &plugin_start_processing,
      &plugin_stop_processing,
      &plugin_reset,
      &plugin_process,
      &plugin_get_extension,
      &plugin_on_main_thread,
  };
  // The record lives inside the state, so a host's pointer to it is valid only as long as the
  // state. finish_destroy deletes the state by raw pointer, so the caller must release this
  // unique_ptr once the host has the record.
  return state;
}

}  // namespace zorv_clap_adapter::abi
