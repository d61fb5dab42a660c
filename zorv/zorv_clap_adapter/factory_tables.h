// The once-built records behind every pointer that the entry hands to hosts and wrappers:
// the descriptor records and the C factory tables. Each table is followed by a word that
// leads its callbacks back to the entry, so the tables keep their layout and never move.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "clap_abi/factory/info_as_aax.h"
#include "clap_abi/factory/info_as_auv2.h"
#include "clap_abi/factory/info_as_vst3.h"
#include "clap_abi/plugin_factory.h"
#include "clap_abi/zorv_private.h"
#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/entry.h"

namespace zorv_clap_adapter {

template <class Table>
struct EntryLinkedTable {
  Table table;
  ClapEntryState* entry;
};

struct MainThreadHookTable {
  zorv_plugin_main_thread_hook_t table;
  PluginEntry* entry;
};

struct FactoryTables {
  // In descriptor order; the position is the C index.
  std::vector<std::unique_ptr<DescriptorRecord>> records;
  EntryLinkedTable<clap_plugin_factory_t> plugin_factory{};
  EntryLinkedTable<clap_plugin_factory_as_vst3_t> vst3{};
  EntryLinkedTable<clap_plugin_factory_as_auv2_t> auv2{};
  EntryLinkedTable<clap_plugin_factory_as_aax_t> aax{};
  EntryLinkedTable<zorv_aax_sidechain_factory_t> aax_sidechain{};
  MainThreadHookTable main_thread_hook{};
  bool any_vst3 = false;
  bool any_auv2 = false;
  bool any_aax = false;
  bool any_sidechain = false;
};

// Asks the product's factory for its descriptors (a missing index is skipped, so later
// plug-ins move down) and fills the C tables.
std::unique_ptr<FactoryTables> build_factory_tables(ClapEntryState& state);

}  // namespace zorv_clap_adapter
