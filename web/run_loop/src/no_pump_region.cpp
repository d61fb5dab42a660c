#include "run_loop/no_pump_region.h"

namespace run_loop {
namespace {
thread_local int t_depth = 0;
}

NoPumpRegion::NoPumpRegion() { ++t_depth; }
NoPumpRegion::~NoPumpRegion() { --t_depth; }
bool in_no_pump_region() { return t_depth > 0; }

}  // namespace run_loop
