// A CLAP host record that remembers what a plug-in asked of it: restart, process and
// callback requests, every host extension it fetched, and each call into the host
// extensions it offers (params, state, latency, tail, GUI, audio and note ports, and the
// private host-latency-change extension). A test chooses which extensions are offered and
// how the answering ones answer, and may have it restart the plug-in on the spot when told
// that the latency changed, as some hosts do. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "clap_abi/clap_abi.h"

namespace clap_test_host {

class TestHost {
 public:
  explicit TestHost(std::string name = "clap-test-host");
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const clap_host_t* get() const { return &host_; }

  // Extensions offered; all but the private latency-change one by default.
  void offer(const std::string& id, bool offered);
  // A GUI extension whose request_resize is null (treated as no GUI extension).
  void offer_gui_without_resize() { gui_without_resize_ = true; }
  // What the private host-latency-change extension answers.
  std::atomic<bool> latency_change_accepts{false};
  std::atomic<bool> gui_request_answers{true};

  // A restart made from inside the host's latency.changed, on the plug-in's thread: the
  // plug-in is deactivated, activated again with these settings and given `state` to load,
  // as a host does that reopens a project. Recorded as "restart.activate true|false" and
  // "restart.state.load true|false" after "latency.changed".
  struct LatencyRestart {
    const clap_plugin_t* plugin = nullptr;
    double sample_rate = 48000.0;
    uint32_t min_frames = 1;
    uint32_t max_frames = 512;
    std::vector<uint8_t> state;
  };
  // Arms one restart: the next latency.changed carries it out.
  void restart_on_latency_change(LatencyRestart restart);

  // Every request and extension call, in order, as "name" or "name arg".
  std::vector<std::string> take_calls();
  size_t count(const std::string& call);
  // How often get_extension was asked for `id`.
  int extension_queries(const std::string& id);

 private:
  void record(std::string call);
  void latency_changed();
  const void* extension(const char* id);
  static TestHost& of(const clap_host_t* host);

  std::string name_;
  clap_host_t host_{};
  bool gui_without_resize_ = false;
  std::mutex mutex_;
  std::set<std::string> offered_;
  std::vector<std::string> calls_;
  std::map<std::string, int> queries_;
  std::optional<LatencyRestart> restart_;
};

}  // namespace clap_test_host
