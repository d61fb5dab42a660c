/*
 * Gives a plug-in a clap_host_t whose functions find their TestHost through host_data, and logs or
 * stores what the plug-in asks through it. A latency change or restart request can also restart
 * the plug-in on the calling thread, before the call returns. The main loop waits for descriptors,
 * timers and callback requests together, then calls the plug-in for those that are ready. One
 * mutex guards the log, the registrations and the armed restarts; it is released before plug-in
 * code runs, because that code calls back into functions that lock it.
 */
#include "clap_test_host/test_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"

namespace clap_test_host {
namespace {

// A bool passes through as a number: gui.closed with true is logged as "gui.closed 1".
std::string with_arg(std::string_view name, uint64_t arg) {
  return std::string(name) + " " + std::to_string(arg);
}

}  // namespace

TestHost& TestHost::of(const clap_host_t* host) { return *static_cast<TestHost*>(host->host_data); }

TestHost::TestHost(std::string name) : name_(std::move(name)) {
  offered_ = {CLAP_EXT_PARAMS,       CLAP_EXT_STATE,         CLAP_EXT_LATENCY,
              CLAP_EXT_TAIL,         CLAP_EXT_GUI,           CLAP_EXT_AUDIO_PORTS,
              CLAP_EXT_NOTE_PORTS,   CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT,
              CLAP_EXT_THREAD_CHECK};
  host_.clap_version = CLAP_VERSION_INIT;
  host_.host_data = this;
  // The record points into name_, so name_ must stay unchanged as long as a plug-in holds the
  // record.
  host_.name = name_.c_str();
  host_.vendor = "Quorvane";
  host_.url = "";
  host_.version = "0.2.0";
  host_.get_extension = [](const clap_host_t* h, const char* id) { return of(h).extension(id); };
  host_.request_restart = [](const clap_host_t* h) { of(h).restart_requested(); };
  host_.request_process = [](const clap_host_t* h) { of(h).record("request_process"); };
  host_.request_callback = [](const clap_host_t* h) {
    TestHost& host = of(h);
    host.record("request_callback");
    // The flag is set before the eventfd is written, so a loop woken by the write already finds
    // the request.
    host.callback_requested_.store(true);
    const uint64_t one = 1;
    (void)!::write(host.request_fd_, &one, sizeof one);
  };
  // Non-blocking, because take_callback_request reads it even when no request waits.
  request_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TestHost::~TestHost() { ::close(request_fd_); }

bool TestHost::take_callback_request() {
  // The eventfd is emptied before the flag is cleared. A request arriving in between costs one
  // needless wake-up; in the reverse order its wake-up would be swallowed while its flag stayed
  // set. Several requests before this point merge into one.
  uint64_t count = 0;
  (void)!::read(request_fd_, &count, sizeof count);
  return callback_requested_.exchange(false);
}

bool TestHost::answer_callback_request(const clap_plugin_t* plugin) {
  // The request is taken before the call, so one made from inside on_main_thread stays for the
  // next pass.
  if (!take_callback_request()) return false;
  in_plugin_callback_ = true;
  plugin->on_main_thread(plugin);
  in_plugin_callback_ = false;
  return true;
}

void TestHost::offer(const std::string& id, bool offered) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (offered) {
    offered_.insert(id);
  } else {
    // This affects later queries; a table the plug-in has already fetched keeps working.
    offered_.erase(id);
  }
}

void TestHost::restart_on_latency_change(LatencyRestart restart) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces a restart that is armed but not yet carried out.
  restart_ = std::move(restart);
}

void TestHost::restart_on_request(LatencyRestart restart) {
  std::lock_guard<std::mutex> lock(mutex_);
  restart_on_request_ = std::move(restart);
}

void TestHost::answer_restarts_with(std::function<void()> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  restart_answer_ = std::move(answer);
}

void TestHost::latency_changed() {
  record("latency.changed");
  std::optional<LatencyRestart> restart;
  std::function<void()> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the slot, so the armed restart runs once and a latency.changed raised
    // during it does not start it again. The answer is copied instead and stays in place for later
    // calls.
    restart.swap(restart_);
    answer = restart_answer_;
  }
  if (restart) carry_out(std::move(*restart));
  if (answer) answer();
}

void TestHost::restart_requested() {
  record("request_restart");
  std::optional<LatencyRestart> restart;
  std::function<void()> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // This slot is separate from the latency one: a restart request leaves a restart armed for
    // latency.changed untouched.
    restart.swap(restart_on_request_);
    answer = restart_answer_;
  }
  if (restart) carry_out(std::move(*restart));
  if (answer) answer();
}

// The lock is not held here: the plug-in calls back into this host while it restarts.
void TestHost::carry_out(LatencyRestart restart) {
  PluginDriver driver(restart.plugin);
  // Destroying ends the sequence here: state and save are ignored, and the plug-in pointer must
  // not be used afterwards.
  if (restart.destroy) {
    driver.destroy();
    record("restart.destroy");
    return;
  }
  driver.deactivate();
  const bool activated =
      driver.activate(restart.sample_rate, restart.min_frames, restart.max_frames);
  record(activated ? "restart.activate true" : "restart.activate false");
  // The state is loaded even when activation failed; the log shows both results.
  MemoryIStream project(std::move(restart.state));
  record(driver.load(project) ? "restart.state.load true" : "restart.state.load false");
  if (!restart.save) return;
  MemoryOStream saved;
  record(driver.save(saved) ? "restart.state.save true" : "restart.state.save false");
}

void TestHost::record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> TestHost::take_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taking the log empties it, so count sees just the calls made since the last take.
  return std::exchange(calls_, {});
}

size_t TestHost::count(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  // The whole entry must match, argument included: "params.rescan" does not count "params.rescan
  // 1".
  for (const auto& c : calls_) n += c == call;
  return n;
}

int TestHost::extension_queries(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = queries_.find(id);
  return it == queries_.end() ? 0 : it->second;
}

const void* TestHost::extension(const char* id) {
  // The tables are static and shared by all hosts: their lambdas capture nothing and find the host
  // through h. A fetched pointer therefore outlives the call that returned it.
  static const clap_host_params_t params{
      [](const clap_host_t* h, clap_param_rescan_flags f) { of(h).record(with_arg("params.rescan", f)); },
      [](const clap_host_t* h, clap_id id, clap_param_clear_flags f) {
        of(h).record("params.clear " + std::to_string(id) + " " + std::to_string(f));
      },
      [](const clap_host_t* h) { of(h).record("params.request_flush"); }};
  static const clap_host_state_t state{[](const clap_host_t* h) { of(h).record("state.mark_dirty"); }};
  static const clap_host_latency_t latency{[](const clap_host_t* h) { of(h).latency_changed(); }};
  static const clap_host_tail_t tail{[](const clap_host_t* h) { of(h).record("tail.changed"); }};
  static const clap_host_audio_ports_t audio_ports{
      [](const clap_host_t* h, uint32_t flag) {
        // Any flag is reported as supported; a test sees from the log which were asked about.
        of(h).record(with_arg("audio_ports.is_rescan_flag_supported", flag));
        return true;
      },
      [](const clap_host_t* h, uint32_t flags) { of(h).record(with_arg("audio_ports.rescan", flags)); }};
  static const clap_host_note_ports_t note_ports{
      [](const clap_host_t* h) -> uint32_t {
        of(h).record("note_ports.supported_dialects");
        return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
      },
      [](const clap_host_t* h, uint32_t flags) { of(h).record(with_arg("note_ports.rescan", flags)); }};
  static const clap_host_gui_t gui{
      [](const clap_host_t* h) { of(h).record("gui.resize_hints_changed"); },
      [](const clap_host_t* h, uint32_t w, uint32_t height) {
        TestHost& host = of(h);
        // Logged before the lock is taken, since record locks the same non-recursive mutex. A
        // refused request is thus logged too, but its size is not stored.
        host.record("gui.request_resize " + std::to_string(w) + "x" + std::to_string(height));
        if (!host.gui_request_answers.load()) return false;
        std::lock_guard<std::mutex> lock(host.mutex_);
        // A newer size replaces one not yet taken: after 800x600 and then 1024x768, just 1024x768
        // is handed out.
        host.resize_request_ = std::make_pair(w, height);
        return true;
      },
      [](const clap_host_t* h) {
        of(h).record("gui.request_show");
        return of(h).gui_request_answers.load();
      },
      [](const clap_host_t* h) {
        of(h).record("gui.request_hide");
        return of(h).gui_request_answers.load();
      },
      [](const clap_host_t* h, bool destroyed) {
        TestHost& host = of(h);
        host.record(with_arg("gui.closed", destroyed));
        std::lock_guard<std::mutex> lock(host.mutex_);
        host.gui_closes_.push_back(destroyed);
      }};
  // Copies the other entries from gui, so it has to be defined after it.
  static const clap_host_gui_t gui_without_resize{gui.resize_hints_changed, nullptr, gui.request_show,
                                                  gui.request_hide, gui.closed};
  static const zorv_host_latency_change_t latency_change{
      [](const clap_host_t* h, uint32_t frames) {
        of(h).record(with_arg("latency_change.request", frames));
        return of(h).latency_change_accepts.load();
      }};

  static const clap_host_timer_support_t timer_support{
      [](const clap_host_t* h, uint32_t period_ms, clap_id* timer_id) {
        TestHost& host = of(h);
        if (timer_id == nullptr) return false;
        std::lock_guard<std::mutex> lock(host.mutex_);
        *timer_id = host.next_timer_id_++;
        // The first call comes due one full period after registration.
        host.timers_[*timer_id] = {period_ms, std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(period_ms)};
        return true;
      },
      [](const clap_host_t* h, clap_id timer_id) {
        TestHost& host = of(h);
        std::lock_guard<std::mutex> lock(host.mutex_);
        // False for an id that is unknown or already unregistered.
        return host.timers_.erase(timer_id) == 1;
      }};
  static const clap_host_posix_fd_support_t posix_fd_support{
      [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        TestHost& host = of(h);
        std::lock_guard<std::mutex> lock(host.mutex_);
        // emplace does not overwrite: registering a descriptor twice returns false and keeps the
        // first flags. Changing them is the job of the next function.
        return host.fds_.emplace(fd, flags).second;
      },
      [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        TestHost& host = of(h);
        std::lock_guard<std::mutex> lock(host.mutex_);
        auto it = host.fds_.find(fd);
        if (it == host.fds_.end()) return false;
        it->second = flags;
        return true;
      },
      [](const clap_host_t* h, int fd) {
        TestHost& host = of(h);
        std::lock_guard<std::mutex> lock(host.mutex_);
        return host.fds_.erase(fd) == 1;
      }};
  // Every thread but the main thread counts as an audio thread here.
  static const clap_host_thread_check_t thread_check{
      [](const clap_host_t* h) { return std::this_thread::get_id() == of(h).main_thread_; },
      [](const clap_host_t* h) { return std::this_thread::get_id() != of(h).main_thread_; }};

  // A null id is counted and looked up as an empty name.
  std::string wanted(id == nullptr ? "" : id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the offer is checked, so refused queries show up in extension_queries as
    // well.
    ++queries_[wanted];
    if (offered_.count(wanted) == 0) return nullptr;
  }
  if (wanted == CLAP_EXT_PARAMS) return &params;
  if (wanted == CLAP_EXT_STATE) return &state;
  if (wanted == CLAP_EXT_LATENCY) return &latency;
  if (wanted == CLAP_EXT_TAIL) return &tail;
  if (wanted == CLAP_EXT_AUDIO_PORTS) return &audio_ports;
  if (wanted == CLAP_EXT_NOTE_PORTS) return &note_ports;
  // Chosen at the time of the query; a plug-in that already holds the other table keeps it.
  if (wanted == CLAP_EXT_GUI) return gui_without_resize_ ? &gui_without_resize : &gui;
  if (wanted == ZORV_EXT_HOST_LATENCY_CHANGE) return &latency_change;
  if (wanted == CLAP_EXT_TIMER_SUPPORT) return &timer_support;
  if (wanted == CLAP_EXT_POSIX_FD_SUPPORT) return &posix_fd_support;
  if (wanted == CLAP_EXT_THREAD_CHECK) return &thread_check;
  return nullptr;
}

std::optional<std::pair<uint32_t, uint32_t>> TestHost::take_resize_request() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(resize_request_, std::nullopt);
}

std::vector<bool> TestHost::take_gui_closes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(gui_closes_, {});
}

int TestHost::turn_main_loop(const clap_plugin_t* plugin, int timeout_ms) {
  std::vector<pollfd> none;
  return turn_main_loop(plugin, timeout_ms, none);
}

int TestHost::turn_main_loop(const clap_plugin_t* plugin, int timeout_ms,
                             std::vector<pollfd>& extra) {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> watched;
  // A negative timeout means no wait here, whereas poll itself would wait without limit. The
  // nearest timer can shorten the wait: with a timeout of 100 ms and a timer due in 30 ms, the
  // pass wakes after about 30 ms.
  Clock::time_point wake = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  if (auto due = next_timer_due()) wake = std::min(wake, *due);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [fd, flags] : fds_) {
      short events = 0;
      if ((flags & CLAP_POSIX_FD_READ) != 0) events |= POLLIN;
      if ((flags & CLAP_POSIX_FD_WRITE) != 0) events |= POLLOUT;
      // A descriptor registered with neither read nor write is still watched, because poll reports
      // errors and hang-ups without being asked.
      watched.push_back({fd, events, 0});
    }
  }
  // The array holds the plug-in's descriptors, then the extra ones, then the request eventfd. With
  // 2 and 3 of them, the extra ones sit at 2 to 4 and the eventfd at 5.
  const size_t plugin_fds = watched.size();
  watched.insert(watched.end(), extra.begin(), extra.end());
  watched.push_back({request_fd_, POLLIN, 0});
  // The cast drops fractions of a millisecond, so the wait may end just before a timer is due;
  // that timer is then left for the next pass. An overdue timer gives a negative wait, which is
  // raised to 0.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
  poll_(watched.data(), watched.size(), static_cast<int>(std::max<int64_t>(0, wait.count())));
  for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = watched[plugin_fds + i].revents;
  // The eventfd serves to end the wait; whether on_main_thread is called depends on the flag read
  // at the end of the pass.
  watched.resize(plugin_fds);

  // The plug-in may register and unregister from inside its callbacks: none runs under
  // the lock, and each is checked against the registrations of the moment.
  int callbacks = 0;
  const auto* fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
      plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
  for (const pollfd& p : watched) {
    if (p.revents == 0 || fd_ext == nullptr) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An earlier callback in this pass may have unregistered the descriptor.
      if (fds_.count(p.fd) == 0) continue;
    }
    clap_posix_fd_flags_t flags = 0;
    if ((p.revents & POLLIN) != 0) flags |= CLAP_POSIX_FD_READ;
    if ((p.revents & POLLOUT) != 0) flags |= CLAP_POSIX_FD_WRITE;
    // Conditions are combined in one call: data together with a hang-up arrives as read and error.
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) flags |= CLAP_POSIX_FD_ERROR;
    in_plugin_callback_ = true;
    fd_ext->on_fd(plugin, p.fd, flags);
    in_plugin_callback_ = false;
    ++callbacks;
  }
  // Timers and the callback request come after the descriptors, so a request made inside on_fd or
  // on_timer is answered in this same pass.
  callbacks += fire_due_timers(plugin);
  if (answer_callback_request(plugin)) ++callbacks;
  return callbacks;
}

std::optional<std::chrono::steady_clock::time_point> TestHost::next_timer_due() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> due;
  for (const auto& [id, timer] : timers_) due = due ? std::min(*due, timer.due) : timer.due;
  return due;
}

// Works in two steps: the due ids are collected and rescheduled under the lock, then called
// without it, so a callback can change the timer map without disturbing the iteration.
int TestHost::fire_due_timers(const clap_plugin_t* plugin) {
  using Clock = std::chrono::steady_clock;
  const auto* timer_ext = static_cast<const clap_plugin_timer_support_t*>(
      plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
  std::vector<clap_id> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (auto& [id, timer] : timers_) {
      if (timer.due > now) continue;
      due.push_back(id);
      // Counted from now, not from the missed time, so a late pass fires once instead of catching
      // up. A 10 ms timer due at 100 and served at 135 is next due at 145.
      timer.due = now + std::chrono::milliseconds(timer.period_ms);
    }
  }
  int callbacks = 0;
  for (clap_id id : due) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A timer unregistered by a callback earlier in this round is skipped.
      if (timers_.count(id) == 0) continue;
    }
    if (timer_ext != nullptr) {
      in_plugin_callback_ = true;
      timer_ext->on_timer(plugin, id);
      in_plugin_callback_ = false;
    }
    // A due timer counts even when the plug-in has no timer extension to call.
    ++callbacks;
  }
  return callbacks;
}

std::map<int, clap_posix_fd_flags_t> TestHost::registered_fds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fds_;
}

size_t TestHost::registered_timers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.size();
}

}  // namespace clap_test_host
