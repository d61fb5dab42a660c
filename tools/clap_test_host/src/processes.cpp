/*
 * Reads /proc into records of pid, parent and name, sorted by pid, and finds the processes below a
 * given one by following parent links. One listing serves a whole descent, so a process started
 * after it is missed. Processes that have ended, zombies included, are left out.
 */
#include "clap_test_host/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace clap_test_host {
namespace {

// /proc/PID/stat, or "" when the process is gone.
std::string stat_text(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char chunk[1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      // A failed read drops what came before it, so no cut-off line is parsed.
      if (n < 0) text.clear();
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::vector<ProcessRecord> live_processes() {
  std::vector<ProcessRecord> records;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return records;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // atoi gives 0 for names that are not numbers, such as "self" or "..".
    if (pid <= 0) continue;
    // Read with plain calls: a process that ends meanwhile fails the read (ESRCH), which
    // only leaves it out.
    const std::string text = stat_text(pid);
    // "pid (name) state parent ...": the name may hold spaces and parentheses.
    const size_t open = text.find('(');
    // The last parenthesis ends the name: "12 (a) b) S 1" gives name "a) b", state S and parent 1.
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
  // The ancestor seeds the walk but is not itself in the result, whose order follows the walk, not
  // the pid.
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
