// Ending links off the thread that owned them: a link's reader and writer may take a while to
// finish on a busy machine, and the host's thread must not wait for them. A thread of the
// module's own, started with the first link handed over, destroys each ended link it is given
// (joining its threads, closing its socket) and lives until the module is unloaded, when it
// finishes what it still holds before it ends. Any thread.
#pragma once

#include <memory>

#include "sylk_remote/endpoint.h"

namespace sylk_remote {

// Takes `link`, closed already, to be destroyed on the reaper's thread. False, leaving `link`
// with the caller, once the reaper is gone (the module is being unloaded).
bool hand_over_ended_link(std::unique_ptr<Endpoint>& link);

// Makes the reaper exist before the caller's own static objects, so that it outlives them: a
// static object that hands links over when it is destroyed calls this when it is made.
void keep_link_reaper_beyond_caller();

}  // namespace sylk_remote
