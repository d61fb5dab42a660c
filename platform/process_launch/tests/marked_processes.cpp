#include "marked_processes.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace process_launch {

std::string mark_started_processes(const std::string& name) {
  const std::string mark = name + "-" + std::to_string(::getpid());
  ::setenv("PROGRAM_OUTPUT_TEST_MARK", mark.c_str(), 1);
  return "PROGRAM_OUTPUT_TEST_MARK=" + mark;
}

std::vector<std::string> running_with(const std::string& mark) {
  std::vector<std::string> running;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (!std::isdigit(static_cast<unsigned char>(pid[0])) || std::stoi(pid) == ::getpid()) {
      continue;
    }
    std::stringstream environment;
    environment << std::ifstream(entry.path() / "environ").rdbuf();
    const std::string variables = environment.str();
    if (variables.find(mark + '\0') == std::string::npos) continue;
    std::string stat;
    std::getline(std::ifstream(entry.path() / "stat"), stat);
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) continue;
    const char state = stat[name_end + 2];
    if (state == 'Z' || state == 'X') continue;
    running.push_back(pid + " " + stat.substr(stat.find('(') + 1, name_end - stat.find('(') - 1));
  }
  return running;
}

std::vector<std::string> still_running_after(const std::string& mark, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  std::vector<std::string> running = running_with(mark);
  while (!running.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    running = running_with(mark);
  }
  return running;
}

void end_marked(const std::string& mark) {
  for (const std::string& process : running_with(mark)) ::kill(std::stoi(process), SIGKILL);
}

}  // namespace process_launch
