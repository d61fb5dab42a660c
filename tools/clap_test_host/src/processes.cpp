#include "clap_test_host/processes.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace clap_test_host {

std::vector<ProcessRecord> live_processes() {
  std::vector<ProcessRecord> records;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return records;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state parent ...": the name may hold spaces and parentheses.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    char state = 0;
    int parent = 0;
    if (open == std::string::npos || close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2 || state == 'Z') {
      continue;
    }
    records.push_back({pid, static_cast<pid_t>(parent), text.substr(open + 1, close - open - 1)});
  }
  ::closedir(proc);
  std::sort(records.begin(), records.end(),
            [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid < b.pid; });
  return records;
}

std::vector<ProcessRecord> descendants_of(pid_t ancestor) {
  const std::vector<ProcessRecord> all = live_processes();
  std::vector<ProcessRecord> below;
  std::vector<pid_t> todo{ancestor};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (const ProcessRecord& record : all) {
      if (record.parent == parent) {
        below.push_back(record);
        todo.push_back(record.pid);
      }
    }
  }
  return below;
}

}  // namespace clap_test_host
