// Whether an accepted state load asks the host to re-read the parameter values. Pure; any
// thread.
#pragma once

#include <optional>
#include <string>

namespace zorv_clap_adapter::abi {

// False under Qtractor (its CLAP host names itself "qtractor…", any case), true under every
// other host. Qtractor restores a project by loading the plug-in's state and then its own
// record of each parameter's value, and takes every value a rescan reports that differs from
// its record at that moment (the defaults during the load, its own rounded figures after it)
// as an edit that marks the project modified; it needs no rescan to hold the loaded values.
bool load_asks_for_values_rescan(const std::optional<std::string>& clap_host_name);

}  // namespace zorv_clap_adapter::abi
