// A CLAP host record that remembers what a plug-in asked of it: restart, process and
// callback requests, every host extension it fetched, and each call into the host
// extensions it offers (params, state, latency, tail, GUI, audio and note ports, and the
// private host-latency-change extension). A test chooses which extensions are offered and
// how the answering ones answer, and may have it restart (or destroy) the plug-in on the spot
// when told that the latency changed or asked for a restart, as some hosts do. It also keeps the timers and file descriptors a
// plug-in registers and runs them in a main loop of its own, as a Linux host does, and says
// which thread is its main thread (the one that made it). Any thread, except that the main
// loop is turned on the main thread.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clap_abi/clap_abi.h"

namespace clap_test_host {

class TestHost {
 public:
  explicit TestHost(std::string name = "clap-test-host");
  ~TestHost();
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
  // With `save`, the state is saved after the load ("restart.state.save true|false"); with
  // `destroy`, the host destroys the plug-in instead ("restart.destroy"). (Qtractor's own
  // restarts: qtractor_host.h.)
  struct LatencyRestart {
    const clap_plugin_t* plugin = nullptr;
    double sample_rate = 48000.0;
    uint32_t min_frames = 1;
    uint32_t max_frames = 512;
    std::vector<uint8_t> state;
    bool save = false;
    bool destroy = false;
  };
  // Arms one restart: the next latency.changed carries it out.
  void restart_on_latency_change(LatencyRestart restart);
  // Arms one restart made from inside the host's request_restart, on the plug-in's thread,
  // as hosts do that restart at once; recorded after "request_restart".
  void restart_on_request(LatencyRestart restart);

  // Also answers every latency.changed and request_restart with `answer`, made on the
  // calling thread after the call is recorded (and after a restart armed above); empty: none.
  void answer_restarts_with(std::function<void()> answer);

  // Every request and extension call, in order, as "name" or "name arg".
  std::vector<std::string> take_calls();
  // Adds a call of the host's own to that record.
  void record(std::string call);
  size_t count(const std::string& call);
  // How often get_extension was asked for `id`.
  int extension_queries(const std::string& id);

  // One pass of the host's main loop for `plugin`: waits up to `timeout_ms` for a
  // registered descriptor to become ready, a registered timer to come due or the plug-in to
  // ask for a callback (from any thread), then calls the plug-in's on_fd, on_timer and
  // on_main_thread for each. Gives the number of callbacks made.
  int turn_main_loop(const clap_plugin_t* plugin, int timeout_ms);
  // The same, also waking for the host's own descriptors in `extra`, whose revents it fills.
  int turn_main_loop(const clap_plugin_t* plugin, int timeout_ms, std::vector<pollfd>& extra);
  // How that pass waits (::poll unless replaced), for a host that watches its own waits.
  void set_poll_function(std::function<int(pollfd*, nfds_t, int)> poll) { poll_ = std::move(poll); }
  // Parts of that pass, for a host that runs another loop (GLib's): when the next
  // registered timer is due, if any; the timer callbacks now due (their number); the
  // on_main_thread the plug-in asked for, if it did (whether it was called).
  std::optional<std::chrono::steady_clock::time_point> next_timer_due();
  int fire_due_timers(const clap_plugin_t* plugin);
  bool answer_callback_request(const clap_plugin_t* plugin);
  // Readable while a callback request waits (for a loop that waits on descriptors).
  int callback_request_fd() const { return request_fd_; }
  // Whether the plug-in asked for on_main_thread since the last question (request_callback).
  bool take_callback_request();
  // True while the host is inside one of the plug-in's loop callbacks (on_fd, on_timer,
  // on_main_thread), for a host that checks that none of its own sources runs meanwhile.
  bool in_plugin_callback() const { return in_plugin_callback_; }
  // The size of the plug-in's last request_resize since the last question, if any.
  std::optional<std::pair<uint32_t, uint32_t>> take_resize_request();
  // The plug-in's gui.closed calls since the last question (their was_destroyed), in order.
  std::vector<bool> take_gui_closes();
  // What the plug-in has registered now.
  std::map<int, clap_posix_fd_flags_t> registered_fds();
  size_t registered_timers();

 private:
  struct Timer {
    uint32_t period_ms;
    std::chrono::steady_clock::time_point due;
  };

  void latency_changed();
  void restart_requested();
  void carry_out(LatencyRestart restart);
  const void* extension(const char* id);
  static TestHost& of(const clap_host_t* host);

  std::string name_;
  clap_host_t host_{};
  bool gui_without_resize_ = false;
  std::atomic<bool> callback_requested_{false};
  std::function<int(pollfd*, nfds_t, int)> poll_ = ::poll;
  int request_fd_ = -1;  // an eventfd the request_callback of any thread writes
  bool in_plugin_callback_ = false;
  std::optional<std::pair<uint32_t, uint32_t>> resize_request_;
  std::vector<bool> gui_closes_;
  std::mutex mutex_;
  std::set<std::string> offered_;
  std::vector<std::string> calls_;
  std::map<std::string, int> queries_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  clap_id next_timer_id_ = 1;
  std::map<clap_id, Timer> timers_;
  std::map<int, clap_posix_fd_flags_t> fds_;
  std::optional<LatencyRestart> restart_;
  std::optional<LatencyRestart> restart_on_request_;
  std::function<void()> restart_answer_;
};

}  // namespace clap_test_host
