#include "clap_test_host_editor/editor_session.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "clap_render/signal_generator.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/processes.h"
#include "clap_test_host/test_host.h"
#include "clap_test_host_editor/audio_feed.h"
#include "clap_test_host_editor/editor_host_pauses.h"
#include "clap_test_host_editor/editor_window.h"
#include "clap_test_host_editor/glib_host_loop.h"
#include "clap_test_host_editor/host_turns.h"
#include "clap_test_host_editor/png_file.h"

namespace clap_test_host_editor {
namespace {

using Clock = std::chrono::steady_clock;

// The host's direct children that are alive: (pid, command name).
std::vector<std::pair<pid_t, std::string>> child_processes() {
  std::vector<std::pair<pid_t, std::string>> children;
  for (const clap_test_host::ProcessRecord& record : clap_test_host::live_processes()) {
    if (record.parent == ::getpid()) children.emplace_back(record.pid, record.name);
  }
  return children;
}

std::optional<std::pair<uint32_t, uint32_t>> parse_size(const std::string& text) {
  unsigned width = 0;
  unsigned height = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%ux%u%c", &width, &height, &tail) != 2 || width == 0 ||
      height == 0) {
    return std::nullopt;
  }
  return std::make_pair(width, height);
}

// Milliseconds as the commands and options give them.
std::optional<uint32_t> parse_ms(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// One open editor and what the commands do to it.
class Editor {
 public:
  Editor(clap_test_host::TestHost& host, clap_test_host::PluginDriver& driver, HostTurns& turns,
         std::ostream& out, std::ostream& err)
      : host_(host), driver_(driver), gui_(driver.gui()), turns_(turns), out_(out), err_(err) {}

  ~Editor() {
    if (created_) gui_->destroy(driver_.plugin());
  }

  bool open(const EditorOptions& options) {
    options_ = options;
    const clap_plugin_t* plugin = driver_.plugin();
    if (gui_ == nullptr) return fail("the plug-in offers no clap.gui");
    if (!gui_->is_api_supported(plugin, CLAP_WINDOW_API_X11, false)) {
      return fail("the plug-in does not embed its editor in X11 windows");
    }
    if (!gui_->create(plugin, CLAP_WINDOW_API_X11, false)) return fail("gui.create failed");
    created_ = true;
    out_ << "gui.create x11\n";
    gui_->set_scale(plugin, options.scale);  // X11 editors may measure in pixels and ignore it
    uint32_t width = 0;
    uint32_t height = 0;
    if (options.size) {
      if (!set_size(options.size->first, options.size->second, width, height)) return false;
    } else if (!gui_->get_size(plugin, &width, &height)) {
      return fail("gui.get_size failed");
    }
    auto window = EditorWindow::open(width, height, "clap-test-host: " + options.plugin_id);
    if (!window) return fail(window.error());
    window_ = std::move(*window);
    out_ << "window " << window_->id() << " " << width << "x" << height << "\n";
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window_->id();
    if (!gui_->set_parent(plugin, &parent)) return fail("gui.set_parent failed");
    out_ << "gui.set_parent\n";
    if (!gui_->show(plugin)) return fail("gui.show failed");
    out_ << "gui.show\n";
    return true;
  }

  // Host-side parameter changes go with the audio while it runs, else through a flush.
  void attach_audio(AudioFeed* audio) { audio_ = audio; }

  int connection_fd() const { return window_->connection_fd(); }
  // Also prints the key presses the host's window received as "host key NAME".
  bool closed_by_user() {
    std::vector<std::string> keys;
    const bool closed = window_->handle_events(&keys);
    for (const std::string& key : keys) out_ << "host key " << key << "\n";
    return closed;
  }
  bool failed() const { return failed_; }

  // When the next paused editor host is due to continue.
  std::optional<Clock::time_point> next_resume() const { return pauses_.next_due(); }
  // Continues the paused editor hosts due by `now` (all of them at the end).
  void resume_paused(Clock::time_point now) {
    for (const auto& [pid, alive] : pauses_.resume_due(now)) {
      if (alive) {
        out_ << "resumed editor host " << pid << "\n";
      } else {
        out_ << "editor host " << pid << " ended while paused\n";
      }
    }
  }

  // The plug-in told that its editor closed (gui.closed): a destroyed one is destroyed here as
  // well, as the CLAP host must, `late_destroy_ms` later; after that `open` opens a new one.
  void plugin_closed(bool destroyed, Clock::time_point now) {
    out_ << "gui.closed " << (destroyed ? "true" : "false") << "\n";
    if (destroyed && created_) {
      destroy_due_ = now + std::chrono::milliseconds(options_.late_destroy_ms);
    }
  }
  // When a destroy the plug-in's closing asked for is due.
  std::optional<Clock::time_point> destroy_due() const { return destroy_due_; }
  void destroy_if_due(Clock::time_point now) {
    if (!destroy_due_ || *destroy_due_ > now) return;
    destroy_due_.reset();
    destroy();
  }

  // The plug-in asked for another size (request_resize): the window follows.
  void follow_request(uint32_t width, uint32_t height) {
    if (!created_) return;
    window_->resize(width, height);
    if (!gui_->set_size(driver_.plugin(), width, height)) {
      fail("gui.set_size failed after the plug-in's resize request");
      return;
    }
    out_ << "resized " << width << "x" << height << " (requested by the plug-in)\n";
  }

  // Runs one command; false for "quit".
  bool run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    std::string argument;
    words >> command >> argument;
    const clap_plugin_t* plugin = driver_.plugin();
    if (command.empty()) return true;
    if (command == "quit") return false;
    if (command == "screenshot") {
      const ExcludedFromTurn deliberate(turns_);
      screenshot(argument);
      return true;
    }
    if (command == "block-host" || command == "pause-editor-host") {
      const ExcludedFromTurn deliberate(turns_);
      const auto ms = parse_ms(argument);
      if (!ms) {
        fail(command + " needs milliseconds, not \"" + argument + "\"");
      } else if (command == "block-host") {
        block(*ms);
      } else {
        pause_editor_host(*ms);
      }
      return true;
    }
    if (command == "param" || command == "value") {
      parameter(command, argument, words);
      return true;
    }
    // What runs beside the host on the plug-in's behalf, and a crash of it.
    if (command == "children") {
      const ExcludedFromTurn deliberate(turns_);
      for (const auto& [pid, name] : child_processes()) out_ << "child " << pid << " " << name << "\n";
      out_ << "children listed\n";
      return true;
    }
    if (command == "kill-child") {
      const ExcludedFromTurn deliberate(turns_);
      const pid_t pid = static_cast<pid_t>(std::atoi(argument.c_str()));
      const auto children = child_processes();
      const bool ours = std::any_of(children.begin(), children.end(),
                                    [pid](const auto& child) { return child.first == pid; });
      if (!ours || ::kill(pid, SIGKILL) != 0) {
        fail("no child " + argument + " to kill");
      } else {
        out_ << "killed " << pid << "\n";
      }
      return true;
    }
    if (command == "open") {
      if (created_) {
        fail("the editor is open already");
      } else {
        open(options_);
      }
      return true;
    }
    if (!created_) {
      fail("no editor for \"" + line + "\" (destroyed)");
      return true;
    }
    if (command == "resize") {
      const auto size = parse_size(argument);
      uint32_t width = 0;
      uint32_t height = 0;
      if (!size) {
        fail("resize needs WxH, not \"" + argument + "\"");
      } else if (set_size(size->first, size->second, width, height)) {
        window_->resize(width, height);
        out_ << "resized " << width << "x" << height << "\n";
      }
    } else if (command == "scale") {
      // A host moved to a screen of another scale (or told the same one again): the size the
      // editor then reports is what the host's window takes.
      char* end = nullptr;
      const double scale = std::strtod(argument.c_str(), &end);
      uint32_t width = 0;
      uint32_t height = 0;
      if (argument.empty() || *end != 0 || !(scale > 0)) {
        fail("scale needs a positive number, not \"" + argument + "\"");
      } else if (!gui_->set_scale(plugin, scale)) {
        fail("gui.set_scale failed");
      } else if (!gui_->get_size(plugin, &width, &height)) {
        fail("gui.get_size failed");
      } else {
        window_->resize(width, height);
        out_ << "scaled " << scale << " " << width << "x" << height << "\n";
      }
    } else if (command == "hide") {
      if (gui_->hide(plugin)) out_ << "gui.hide\n"; else fail("gui.hide failed");
    } else if (command == "show") {
      if (gui_->show(plugin)) out_ << "gui.show\n"; else fail("gui.show failed");
    } else if (command == "destroy") {
      destroy();
    } else {
      fail("unknown command \"" + line + "\"");
    }
    return true;
  }

 private:
  void destroy() {
    gui_->destroy(driver_.plugin());
    created_ = false;
    destroy_due_.reset();
    out_ << "gui.destroy\n";
  }

  bool fail(const std::string& why) {
    err_ << why << "\n";
    failed_ = true;
    return false;
  }

  // "param ID VALUE" changes a parameter as the host (automation); "value ID" prints the
  // plug-in's value as "param ID VALUE".
  void parameter(const std::string& command, const std::string& id_text, std::istream& rest) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(id_text.c_str(), &end, 10);
    if (id_text.empty() || *end != 0) {
      fail(command + " needs a parameter id, not \"" + id_text + "\"");
      return;
    }
    if (command == "value") {
      const auto value = driver_.param_value(static_cast<clap_id>(id));
      if (!value) {
        fail("params.get_value failed for " + id_text);
        return;
      }
      out_ << "param " << id << " " << *value << "\n";
      return;
    }
    double value = 0;
    if (!(rest >> value)) {
      fail("param needs ID VALUE");
      return;
    }
    if (audio_ != nullptr) {
      audio_->set_param(static_cast<clap_id>(id), value);
    } else {
      clap_test_host::InputEventList events;
      events.add(clap_test_host::make_param_value_event(0, static_cast<clap_id>(id), value));
      driver_.flush(&events, nullptr);
    }
    out_ << "param set " << id << " " << value << "\n";
  }

  // The host's main thread busy for `ms` (as a host loading a project is): its loop, its window
  // and its callbacks wait meanwhile.
  void block(uint32_t ms) {
    out_ << "blocking host " << ms << " ms" << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    out_ << "blocked host " << ms << " ms\n";
  }

  void pause_editor_host(uint32_t ms) {
    const std::vector<pid_t> paused = pauses_.pause(Clock::now() + std::chrono::milliseconds(ms));
    if (paused.empty()) {
      fail("no editor host to pause");
      return;
    }
    for (pid_t pid : paused) out_ << "paused editor host " << pid << " for " << ms << " ms\n";
  }

  // Asks the editor for a size it can take and sets it.
  bool set_size(uint32_t width, uint32_t height, uint32_t& set_width, uint32_t& set_height) {
    const clap_plugin_t* plugin = driver_.plugin();
    if (!gui_->can_resize(plugin)) return fail("the editor cannot be resized");
    set_width = width;
    set_height = height;
    if (!gui_->adjust_size(plugin, &set_width, &set_height)) return fail("gui.adjust_size failed");
    if (!gui_->set_size(plugin, set_width, set_height)) return fail("gui.set_size failed");
    return true;
  }

  void screenshot(const std::string& path) {
    if (path.empty()) {
      fail("screenshot needs a file");
      return;
    }
    auto image = window_->capture();
    if (!image) {
      fail(image.error());
      return;
    }
    if (auto written = write_png(path, *image); !written) {
      fail(written.error());
      return;
    }
    out_ << "screenshot " << path << " " << image->width << "x" << image->height << "\n";
  }

  clap_test_host::TestHost& host_;
  clap_test_host::PluginDriver& driver_;
  const clap_plugin_gui_t* gui_;
  HostTurns& turns_;
  std::ostream& out_;
  std::ostream& err_;
  EditorOptions options_;  // what the editor was opened with, for opening it again
  EditorHostPauses pauses_;
  std::unique_ptr<EditorWindow> window_;
  AudioFeed* audio_ = nullptr;
  std::optional<Clock::time_point> destroy_due_;
  bool created_ = false;
  bool failed_ = false;
};

// The parameter events among those the plug-in sent the host (gestures and values it made
// itself, as from its editor), one a line.
void print_param_events(const std::vector<std::vector<uint8_t>>& events, std::ostream& out) {
  for (const std::vector<uint8_t>& bytes : events) {
    const auto as = [&]<class Event>(Event event) {
      std::memcpy(&event, bytes.data(), std::min(sizeof(Event), bytes.size()));
      return event;
    };
    const auto header = as(clap_event_header_t{});
    if (header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header.type == CLAP_EVENT_PARAM_GESTURE_END) {
      out << "param gesture " << (header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin " : "end ")
          << as(clap_event_param_gesture_t{}).param_id << "\n";
    } else if (header.type == CLAP_EVENT_PARAM_VALUE) {
      const auto value = as(clap_event_param_value_t{});
      out << "param value " << value.param_id << " " << value.value << "\n";
    }
  }
}

// The same, fetched with a flush on the main thread while no audio runs.
void print_param_output(const clap_test_host::PluginDriver& driver, std::ostream& out) {
  clap_test_host::OutputEventList events;
  driver.flush(nullptr, &events);
  print_param_events(events.events, out);
}

std::optional<clap_render::AudioData> audio_signal(const std::string& source, std::ostream& err) {
  if (source == "signal") return clap_render::generate_test_signal(clap_render::TestSignalShape{});
  auto file = clap_render::read_audio_file(source);
  if (!file) {
    err << file.error() << "\n";
    return std::nullopt;
  }
  return std::move(*file);
}

// Reads whole lines from standard input without blocking; false once it has ended.
bool read_lines(std::string& pending, std::deque<std::string>& lines) {
  char buffer[512];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
  if (count <= 0) return false;
  pending.append(buffer, static_cast<size_t>(count));
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    lines.push_back(pending.substr(0, end));
    pending.erase(0, end + 1);
  }
  return true;
}

int drive(const EditorOptions& options, clap_test_host::TestHost& host,
          clap_test_host::PluginDriver& driver, std::ostream& out, std::ostream& err) {
  // The host has its audio ready before the session starts, as a host has its project's audio
  // loaded before its user opens an editor: making the test signal is no turn of the session.
  std::optional<clap_render::AudioData> signal;
  if (options.audio) {
    signal = audio_signal(*options.audio, err);
    if (!signal) return 1;
  }
  HostTurns turns(Clock::now());
  if (!driver.init()) {
    err << "plugin.init failed\n";
    return 1;
  }
  Editor editor(host, driver, turns, out, err);
  if (!editor.open(options)) return 1;
  std::unique_ptr<AudioFeed> audio;
  if (signal) {
    auto feed = AudioFeed::start(driver, std::move(*signal));
    if (!feed) {
      err << feed.error() << "\n";
      return 1;
    }
    audio = std::move(*feed);
    editor.attach_audio(audio.get());
    out << "audio on\n";
  }

  const Clock::time_point shown = Clock::now();
  std::deque<std::pair<uint32_t, std::string>> timed(options.timed_commands.begin(),
                                                     options.timed_commands.end());
  std::stable_sort(timed.begin(), timed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  bool watch_stdin = options.read_stdin;
  std::string stdin_pending;
  bool running = true;
  std::optional<GlibHostLoop> glib_loop;
  if (options.host_loop == EditorOptions::HostLoop::GlibTimer) {
    glib_loop.emplace(host, turns);
  } else {
    host.set_poll_function([&turns](pollfd* fds, nfds_t count, int timeout_ms) {
      turns.entering_wait(Clock::now());
      const int ready = ::poll(fds, count, timeout_ms);
      turns.left_wait(Clock::now());
      return ready;
    });
  }
  size_t flush_requests_seen = host.count("params.request_flush");
  while (running) {
    std::deque<std::string> due;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown).count();
    while (!timed.empty() && timed.front().first <= elapsed) {
      due.push_back(timed.front().second);
      timed.pop_front();
    }
    editor.resume_paused(Clock::now());
    for (const bool destroyed : host.take_gui_closes()) editor.plugin_closed(destroyed, Clock::now());
    editor.destroy_if_due(Clock::now());
    if (auto request = host.take_resize_request()) editor.follow_request(request->first, request->second);
    // While the plug-in is inactive the host flushes its parameters on the main thread when
    // asked; with audio running, they come with the blocks.
    if (audio) {
      print_param_events(audio->take_output_events(), out);
    } else {
      const size_t flush_requests = host.count("params.request_flush");
      if (flush_requests != flush_requests_seen) {
        flush_requests_seen = flush_requests;
        print_param_output(driver, out);
      }
    }
    if (editor.closed_by_user()) {
      out << "window closed\n";
      break;
    }
    for (const std::string& command : due) {
      if (!editor.run(command)) {
        running = false;
        break;
      }
    }
    if (!running) break;

    int wait_ms = 50;
    if (!timed.empty()) {
      wait_ms = static_cast<int>(
          std::clamp<int64_t>(static_cast<int64_t>(timed.front().first) - elapsed, 0, 50));
    }
    for (const auto due : {editor.next_resume(), editor.destroy_due()}) {
      if (!due) continue;
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
      wait_ms = static_cast<int>(std::clamp<int64_t>(until.count(), 0, wait_ms));
    }
    // Whoever reads the host's lines through a pipe sees each turn's lines at once.
    out.flush();
    std::vector<pollfd> extra{{editor.connection_fd(), POLLIN, 0}};
    if (watch_stdin) extra.push_back({STDIN_FILENO, POLLIN, 0});
    if (glib_loop) {
      glib_loop->turn(host, driver.plugin(), wait_ms, extra);
    } else {
      host.turn_main_loop(driver.plugin(), wait_ms, extra);
    }
    if (watch_stdin && extra.back().revents != 0) {
      std::deque<std::string> lines;
      watch_stdin = read_lines(stdin_pending, lines);
      for (const std::string& line : lines) {
        if (!editor.run(line)) {
          running = false;
          break;
        }
      }
    }
  }
  // The loop's last turn ends with it; no editor host is left paused behind it.
  turns.entering_wait(Clock::now());
  editor.resume_paused(Clock::time_point::max());
  if (options.report_longest_turn) {
    out << "longest host turn "
        << std::chrono::duration_cast<std::chrono::milliseconds>(turns.longest()).count()
        << " ms\n";
  }
  if (audio) out << "audio blocks " << audio->blocks_processed() << "\n";
  if (glib_loop) out << "nested host dispatches " << glib_loop->nested_dispatches() << "\n";
  host.set_poll_function(::poll);
  editor.attach_audio(nullptr);
  audio.reset();
  return editor.failed() ? 1 : 0;
}

}  // namespace

const char* const kEditorUsage =
    "       clap-test-host editor <bundle.clap> [--plugin ID] [--size WxH] [--scale S]\n"
    "              [--host-loop own|glib-timer|none]\n"
    "              [--audio signal|FILE] [--at MS COMMAND]... [--screenshot FILE [--after MS]]\n"
    "              [--no-stdin] [--preload LIBRARY]... [--longest-turn] [--late-destroy MS]\n"
    "              [--unmap-on-close]\n"
    "         commands (timed, or one a line on standard input):\n"
    "           resize WxH | scale S | hide | show | destroy | screenshot FILE.png |\n"
    "           param ID VALUE | value ID | children | kill-child PID | open |\n"
    "           pause-editor-host MS | block-host MS | quit\n";

int run_editor(const EditorOptions& options, std::ostream& out, std::ostream& err) {
  // Libraries a real host may have loaded before any plug-in (a toolkit of its own).
  for (const std::string& library : options.preload) {
    if (::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      err << "cannot preload " << library << ": " << ::dlerror() << "\n";
      return 1;
    }
    out << "preloaded " << library << "\n";
  }
  clap_test_host::TestHost host;
  if (options.host_loop != EditorOptions::HostLoop::Own) host.offer(CLAP_EXT_POSIX_FD_SUPPORT, false);
  if (options.host_loop == EditorOptions::HostLoop::None) host.offer(CLAP_EXT_TIMER_SUPPORT, false);
  return clap_test_host::with_plugin(
      options.bundle_path, options.plugin_id, host.get(), err,
      [&](const clap_plugin_t* plugin, const std::string& id) {
        EditorOptions chosen = options;
        chosen.plugin_id = id;
        clap_test_host::PluginDriver driver(plugin);
        const int status = drive(chosen, host, driver, out, err);
        driver.destroy();
        return status;
      },
      options.unmap_on_close ? clap_test_host::Mapping::UnmappedOnClose
                             : clap_test_host::Mapping::KeptForProcess);
}

std::optional<EditorOptions> parse_editor_args(const std::vector<std::string>& args,
                                               std::string& error) {
  if (args.empty()) {
    error = "editor needs a bundle";
    return std::nullopt;
  }
  EditorOptions options;
  options.bundle_path = args[0];
  std::optional<std::string> screenshot;
  uint32_t after = 0;
  auto number = [&](const std::string& text, uint32_t& into) {
    const auto ms = parse_ms(text);
    if (ms) into = *ms;
    return ms.has_value();
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    const bool has_value = i + 1 < args.size();
    if (flag == "--no-stdin") {
      options.read_stdin = false;
    } else if (flag == "--longest-turn") {
      options.report_longest_turn = true;
    } else if (flag == "--unmap-on-close") {
      options.unmap_on_close = true;
    } else if (flag == "--late-destroy" && has_value) {
      if (!number(args[++i], options.late_destroy_ms)) {
        error = "--late-destroy needs milliseconds";
        return std::nullopt;
      }
    } else if (flag == "--preload" && has_value) {
      options.preload.push_back(args[++i]);
    } else if (flag == "--plugin" && has_value) {
      options.plugin_id = args[++i];
    } else if (flag == "--size" && has_value) {
      options.size = parse_size(args[++i]);
      if (!options.size) {
        error = "--size needs WxH";
        return std::nullopt;
      }
    } else if (flag == "--scale" && has_value) {
      char* end = nullptr;
      options.scale = std::strtod(args[++i].c_str(), &end);
      if (*end != 0 || !(options.scale > 0)) {
        error = "--scale needs a positive number";
        return std::nullopt;
      }
    } else if (flag == "--host-loop" && has_value) {
      const std::string& loop = args[++i];
      if (loop == "own") {
        options.host_loop = EditorOptions::HostLoop::Own;
      } else if (loop == "glib-timer") {
        options.host_loop = EditorOptions::HostLoop::GlibTimer;
      } else if (loop == "none") {
        options.host_loop = EditorOptions::HostLoop::None;
      } else {
        error = "--host-loop needs own, glib-timer or none";
        return std::nullopt;
      }
    } else if (flag == "--audio" && has_value) {
      options.audio = args[++i];
    } else if (flag == "--screenshot" && has_value) {
      screenshot = args[++i];
    } else if (flag == "--after" && has_value) {
      if (!number(args[++i], after)) {
        error = "--after needs milliseconds";
        return std::nullopt;
      }
    } else if (flag == "--at" && i + 2 < args.size()) {
      uint32_t at = 0;
      if (!number(args[i + 1], at)) {
        error = "--at needs milliseconds";
        return std::nullopt;
      }
      options.timed_commands.emplace_back(at, args[i + 2]);
      i += 2;
    } else {
      error = "cannot read \"" + flag + "\"";
      return std::nullopt;
    }
  }
  if (screenshot) {
    options.timed_commands.emplace_back(after, "screenshot " + *screenshot);
    options.timed_commands.emplace_back(after, "quit");
  }
  return options;
}

}  // namespace clap_test_host_editor
