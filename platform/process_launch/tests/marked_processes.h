// Finding the processes a test started, whatever group or parent they ended up with: each one
// carries a mark in its environment, which it inherits from the test process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace process_launch {

// Marks every process this test starts from here on; the mark, as "NAME=VALUE".
std::string mark_started_processes(const std::string& name);

// The processes other than this one that carry `mark` and have not ended (zombies have), as
// "pid name" each.
std::vector<std::string> running_with(const std::string& mark);

// What still runs of the marked processes once they had `bound` to end (a killed process
// takes a moment to go).
std::vector<std::string> still_running_after(const std::string& mark, std::chrono::seconds bound);

// Ends the marked processes, so that a failed case does not keep the test waiting for them.
void end_marked(const std::string& mark);

}  // namespace process_launch
