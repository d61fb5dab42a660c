// The bundle's exported CLAP entry over Brimlet Pro's plug-in entry.
#include "brimlet_plugin/entry.h"
#include "zorv_clap_adapter/export.h"

namespace {

constinit brimlet_plugin::BrimletPluginEntry g_entry;
constinit zorv_clap_adapter::ClapEntryState g_entry_state{&g_entry,
                                                          &zorv_clap_adapter::kFileLoggerHooks};

}  // namespace

ZORV_CLAP_EXPORT_ENTRY(g_entry_state)
