// What the adapter does otherwise under Qtractor (its CLAP host names itself "qtractor…", any
// case, as zorv_host_context's host_name_starts_with compares host names), for what that host
// makes of some requests. Pure; any thread.
#pragma once

#include <optional>
#include <string>

namespace zorv_clap_adapter::abi {

// Whether an accepted state load asks the host to re-read the parameter values: false under
// Qtractor, true under every other host. Qtractor restores a project by loading the plug-in's
// state and then its own record of each parameter's value, and takes every value a rescan
// reports that differs from its record at that moment (the defaults during the load, its own
// rounded figures after it) as an edit that marks the project modified; it needs no rescan to
// hold the loaded values.
bool load_asks_for_values_rescan(const std::optional<std::string>& clap_host_name);

// Whether the plug-in asks the host to restart it (for a latency change too) and tells it of
// a latency change from inside activate: false under Qtractor, true under every other host.
// Qtractor answers either at once with a restart of its own, from inside the call that made
// the request (activate, a state load, an edit of the editor's). A restart the plug-in asked
// for leaves the plug-in out of the track's audio path with its editor and form closed, and
// the session saved with the plug-in inactive; one nested in the opening of a session crashes
// it at times. The processor takes new latency settings on the fly, so under Qtractor the
// latency extension answers their latency as soon as they are made, and Qtractor, which reads
// the latency whenever it needs it, has it without a restart.
bool host_takes_restart_requests(const std::optional<std::string>& clap_host_name);

}  // namespace zorv_clap_adapter::abi
