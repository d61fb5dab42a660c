// How a product turns its PluginEntry into a loadable CLAP bundle: it defines one
// constant-initialised ClapEntryState over its static entry and names it once, in one
// source file of the bundle, with ZORV_CLAP_EXPORT_ENTRY:
//
//   constinit zorv_clap_adapter::ClapEntryState g_entry_state{&g_entry,
//                                                           &zorv_clap_adapter::kFileLoggerHooks};
//   ZORV_CLAP_EXPORT_ENTRY(g_entry_state)
//
// The bundle then exports exactly `clap_entry` and `get_clap_entry`; everything else keeps
// the build's hidden visibility.
#pragma once

#include "clap_abi/entry.h"
#include "zorv_clap_adapter/entry.h"

#define ZORV_CLAP_EXPORT __attribute__((visibility("default")))

#define ZORV_CLAP_EXPORT_ENTRY(entry_state)                                                \
  extern "C" {                                                                             \
  static bool CLAP_ABI zorv_clap_entry_init(const char* plugin_path) {                    \
    return ::zorv_clap_adapter::entry_init(entry_state, plugin_path);                      \
  }                                                                                        \
  static void CLAP_ABI zorv_clap_entry_deinit(void) {                                      \
    ::zorv_clap_adapter::entry_deinit(entry_state);                                        \
  }                                                                                        \
  static const void* CLAP_ABI zorv_clap_entry_get_factory(const char* factory_id) {        \
    return ::zorv_clap_adapter::entry_get_factory(entry_state, factory_id);                \
  }                                                                                        \
  ZORV_CLAP_EXPORT extern const clap_plugin_entry_t clap_entry = {                         \
      CLAP_VERSION_INIT, &zorv_clap_entry_init, &zorv_clap_entry_deinit,                   \
      &zorv_clap_entry_get_factory};                                                       \
  ZORV_CLAP_EXPORT const clap_plugin_entry_t* get_clap_entry(const void*) {                \
    return &clap_entry;                                                                    \
  }                                                                                        \
  }
