// The C callbacks behind the factory tables: the CLAP plug-in factory, the wrapper
// information factories, the AAX side-chain query and the main-thread hook, and the
// plug-in extensions that carry wrapper information (VST3 info, AU host identifier).
#include "zorv_clap_adapter/src/abi/entry_callbacks.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "core_foundation/cf_string.h"
#include "zorv_clap_adapter/factory_tables.h"
#include "zorv_clap_adapter/interface/factory.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::entry_callbacks";

template <class Table>
ClapEntryState& entry_of(const Table* table) {
  return *reinterpret_cast<const EntryLinkedTable<Table>*>(table)->entry;
}

// The record at `index`, or null.
const DescriptorRecord* record_at(const FactoryTables& tables, uint32_t index) {
  return index < tables.records.size() ? tables.records[index].get() : nullptr;
}

// No failure catch here or in get_plugin_descriptor: only the one-time build of the tables
// can fail inside them, and a product whose descriptors cannot be built must not run.
uint32_t CLAP_ABI get_plugin_count(const clap_plugin_factory_t* factory) noexcept {
  if (factory == nullptr) {
    ZLOG_WARN(kTarget, "factory.get_plugin_count: invalid factory pointer");
    return 0;
  }
  return static_cast<uint32_t>(factory_tables(entry_of(factory)).records.size());
}

const clap_plugin_descriptor_t* CLAP_ABI get_plugin_descriptor(const clap_plugin_factory_t* factory,
                                                               uint32_t index) noexcept {
  if (factory == nullptr) {
    ZLOG_WARN(kTarget, "factory.get_plugin_descriptor: invalid factory pointer");
    return nullptr;
  }
  const DescriptorRecord* record = record_at(factory_tables(entry_of(factory)), index);
  if (record == nullptr) {
    ZLOG_WARN(kTarget, "factory.get_plugin_descriptor: invalid index={}", index);
    return nullptr;
  }
  return &record->clap;
}

const clap_plugin_t* create_plugin_body(const clap_plugin_factory_t* factory,
                                        const clap_host_t* host, const char* plugin_id) {
  if (host == nullptr || plugin_id == nullptr) {
    ZLOG_WARN(kTarget, "factory.create_plugin: invalid arguments host_is_null={} plugin_id_is_null={}",
              host == nullptr, plugin_id == nullptr);
    return nullptr;
  }
  if (host->clap_version.major == 0) {
    ZLOG_WARN(kTarget, "factory.create_plugin: incompatible CLAP version");
    return nullptr;
  }
  if (factory == nullptr) {
    ZLOG_WARN(kTarget, "factory.create_plugin: invalid factory pointer");
    return nullptr;
  }
  std::string_view id(plugin_id);
  if (auto error = utf8_error(id)) {
    ZLOG_WARN(kTarget, "factory.create_plugin: invalid UTF-8 plugin id: {}", *error);
    return nullptr;
  }
  ClapEntryState& entry = entry_of(factory);
  const FactoryTables& tables = factory_tables(entry);
  size_t index = 0;
  while (index < tables.records.size() && tables.records[index]->id != id) ++index;
  if (index == tables.records.size()) {
    ZLOG_WARN(kTarget, "factory.create_plugin: requested unknown plugin id");
    return nullptr;
  }

  std::optional<std::string> host_name;
  if (host->name != nullptr) host_name = decode_utf8_lossy(host->name);
  HostContext context = HostContext::detect_current(host_name);
  bool attached = context.format() == PluginFormat::Clap;
  if (attached) entry.entry->attach_main_thread();

  std::unique_ptr<PluginInstanceState> state;
  try {
    state = create_plugin_instance(entry, index, std::string(id), host, std::move(host_name),
                                   std::move(context));
  } catch (const std::bad_alloc&) {
    state = nullptr;
  } catch (...) {
    if (attached) entry.entry->detach_main_thread();
    throw;
  }
  if (state == nullptr) {
    if (attached) entry.entry->detach_main_thread();
    ZLOG_WARN(kTarget, "factory.create_plugin: failed to allocate plugin instance state");
    return nullptr;
  }
  try {
    count_instance_created(entry);
  } catch (...) {
    // The host gets no plug-in, so nothing of this one may stay behind.
    state.reset();
    if (attached) entry.entry->detach_main_thread();
    throw;
  }
  PluginInstanceState* owned = state.release();
  owned->plugin.plugin_data = owned;
  return &owned->plugin;
}

const clap_plugin_t* CLAP_ABI create_plugin(const clap_plugin_factory_t* factory,
                                            const clap_host_t* host, const char* plugin_id) {
  return guarded(static_cast<const clap_plugin_t*>(nullptr),
                 [&] { return create_plugin_body(factory, host, plugin_id); });
}

const clap_plugin_info_as_vst3_t* CLAP_ABI get_vst3_info(const clap_plugin_factory_as_vst3_t* factory,
                                                         uint32_t index) {
  return guarded(static_cast<const clap_plugin_info_as_vst3_t*>(nullptr),
                 [&]() -> const clap_plugin_info_as_vst3_t* {
                   if (factory == nullptr) {
                     ZLOG_WARN(kTarget, "vst3.get_info: invalid factory pointer");
                     return nullptr;
                   }
                   const DescriptorRecord* record = record_at(factory_tables(entry_of(factory)), index);
                   if (record == nullptr) {
                     ZLOG_WARN(kTarget, "vst3.get_info: descriptor not found index={}", index);
                     return nullptr;
                   }
                   return record->has_vst3 ? &record->vst3_info : nullptr;
                 });
}

bool CLAP_ABI get_auv2_info(const clap_plugin_factory_as_auv2_t* factory, uint32_t index,
                            clap_plugin_info_as_auv2_t* info) {
  return guarded(false, [&] {
    if (info == nullptr) {
      ZLOG_WARN(kTarget, "auv2.get_info: invalid arguments index={} info_is_null={}", index, true);
      return false;
    }
    if (factory == nullptr) {
      ZLOG_WARN(kTarget, "auv2.get_info: invalid factory pointer");
      return false;
    }
    const DescriptorRecord* record = record_at(factory_tables(entry_of(factory)), index);
    if (record == nullptr) {
      ZLOG_WARN(kTarget, "auv2.get_info: descriptor not found index={}", index);
      return false;
    }
    if (!record->source.auv2) {
      ZLOG_WARN(kTarget, "auv2.get_info: descriptor has no AUv2 info index={}", index);
      return false;
    }
    std::memcpy(info->au_type, record->source.auv2->au_type.data(), 4);
    info->au_type[4] = '\0';
    std::memcpy(info->au_subtype, record->source.auv2->au_subtype.data(), 4);
    info->au_subtype[4] = '\0';
    return true;
  });
}

const clap_plugin_info_as_aax_t* CLAP_ABI get_aax_info(const clap_plugin_factory_as_aax_t* factory,
                                                       uint32_t index) {
  return guarded(static_cast<const clap_plugin_info_as_aax_t*>(nullptr),
                 [&]() -> const clap_plugin_info_as_aax_t* {
                   if (factory == nullptr) {
                     ZLOG_WARN(kTarget, "aax.get_info: invalid factory pointer");
                     return nullptr;
                   }
                   const DescriptorRecord* record = record_at(factory_tables(entry_of(factory)), index);
                   if (record == nullptr) {
                     ZLOG_WARN(kTarget, "aax.get_info: descriptor not found index={}", index);
                     return nullptr;
                   }
                   return record->has_aax ? &record->aax_info : nullptr;
                 });
}

uint32_t CLAP_ABI get_aax_sidechain_input_port_index(const zorv_aax_sidechain_factory_t* factory,
                                                     uint32_t index) {
  return guarded(uint32_t{0}, [&]() -> uint32_t {
    if (factory == nullptr) {
      ZLOG_WARN(kTarget, "aax_sidechain.get_input_port_index: invalid factory pointer");
      return 0;
    }
    const DescriptorRecord* record = record_at(factory_tables(entry_of(factory)), index);
    if (record == nullptr) {
      ZLOG_WARN(kTarget, "aax_sidechain.get_input_port_index: descriptor not found index={}", index);
      return 0;
    }
    return record->source.aax && record->source.aax->has_sidechain ? 1 : 0;
  });
}

PluginEntry* hook_entry(const zorv_plugin_main_thread_hook_t* hook) {
  return reinterpret_cast<const MainThreadHookTable*>(hook)->entry;
}

void CLAP_ABI main_thread_hook_attach(const zorv_plugin_main_thread_hook_t* hook) {
  guarded_void([&] {
    if (hook == nullptr) {
      ZLOG_WARN(kTarget, "main_thread_hook.attach: invalid hook pointer");
      return;
    }
    hook_entry(hook)->attach_main_thread();
  });
}

void CLAP_ABI main_thread_hook_detach(const zorv_plugin_main_thread_hook_t* hook) {
  guarded_void([&] {
    if (hook == nullptr) {
      ZLOG_WARN(kTarget, "main_thread_hook.detach: invalid hook pointer");
      return;
    }
    hook_entry(hook)->detach_main_thread();
  });
}

uint32_t CLAP_ABI get_num_midi_channels(const clap_plugin_t*, uint32_t) { return 1; }
uint32_t CLAP_ABI supported_note_expressions(const clap_plugin_t*) { return 0; }

// The identifier as UTF-8 the way CoreFoundation hands it out; none on any failure.
std::optional<std::string> cf_string_utf8(CFStringRef string) {
  CFIndex max_size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string),
                                                       kCFStringEncodingUTF8);
  if (max_size < 0 || max_size == LONG_MAX) return std::nullopt;
  size_t size = static_cast<size_t>(max_size) + 1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (buffer == nullptr) return std::nullopt;
  std::memset(buffer.get(), 0, size);
  if (!CFStringGetCString(string, buffer.get(), max_size + 1, kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  const void* nul = std::memchr(buffer.get(), '\0', size);
  if (nul == nullptr) return std::nullopt;
  std::string_view text(buffer.get(), static_cast<const char*>(nul) - buffer.get());
  if (utf8_error(text)) return std::nullopt;
  return std::string(text);
}

bool CLAP_ABI au_host_identifier_set(const clap_plugin_t* plugin,
                                     const struct __CFString* identifier) {
  return guarded(false, [&] {
    PluginInstanceState* state = instance_state(plugin);
    if (state == nullptr) return false;
    if (identifier == nullptr) {
      state->host_context.au_host_identifier_writer().set(std::nullopt);
      return true;
    }
    std::optional<std::string> text = cf_string_utf8(identifier);
    if (!text) return false;
    state->host_context.au_host_identifier_writer().set(std::move(text));
    return true;
  });
}

}  // namespace

const clap_plugin_as_vst3_t kPluginAsVst3{&get_num_midi_channels, &supported_note_expressions};
const zorv_plugin_au_host_identifier_t kAuHostIdentifier{&au_host_identifier_set};

}  // namespace zorv_clap_adapter::abi

namespace zorv_clap_adapter {

using namespace abi;

std::unique_ptr<FactoryTables> build_factory_tables(ClapEntryState& state) {
  auto tables = std::make_unique<FactoryTables>();
  if (PluginFactory* factory = state.entry->plugin_factory()) {
    uint32_t count = factory->plugin_count();
    for (uint32_t index = 0; index < count; ++index) {
      if (std::optional<PluginDescriptor> descriptor = factory->plugin_descriptor(index)) {
        tables->records.push_back(build_clap_descriptor(*descriptor));
      }
    }
  }

  FactoryTables& t = *tables;
  t.plugin_factory = {{&get_plugin_count, &get_plugin_descriptor, &create_plugin}, &state};

  const DescriptorRecord* first = t.records.empty() ? nullptr : t.records.front().get();
  t.vst3 = {{first ? first->vendor.c_str() : nullptr, first ? first->url.c_str() : nullptr,
             nullptr, &get_vst3_info},
            &state};

  t.auv2 = {{nullptr, nullptr, &get_auv2_info}, &state};
  t.aax = {{nullptr, first ? first->vendor.c_str() : nullptr, 0, 0, &get_aax_info, nullptr}, &state};
  for (const auto& record : t.records) {
    if (record->source.auv2 && !t.any_auv2) {
      t.auv2.table.manufacturer_code = record->auv2_manufacturer_code->c_str();
      t.auv2.table.manufacturer_name = record->auv2_manufacturer_name->c_str();
      t.any_auv2 = true;
    }
    if (record->has_aax && !t.any_aax) {
      t.aax.table.product_name = record->aax_product_name->c_str();
      t.aax.table.package_version = record->source.aax->package_version;
      t.any_aax = true;
    }
    t.any_vst3 = t.any_vst3 || record->has_vst3;
    t.any_sidechain = t.any_sidechain || (record->source.aax && record->source.aax->has_sidechain);
  }
  t.aax_sidechain = {{&get_aax_sidechain_input_port_index}, &state};
  t.main_thread_hook = {{&main_thread_hook_attach, &main_thread_hook_detach}, state.entry};
  return tables;
}

}  // namespace zorv_clap_adapter
