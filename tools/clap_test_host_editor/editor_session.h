// The test host's editor mode: loads a bundle, creates one plug-in and opens its editor in an X11
// window of the host's own through the host side of clap.gui ("x11": create, set_scale,
// set_size, set_parent, show), then turns a main loop over the window, the plug-in's timers and
// descriptors and the host's commands until told to quit. Commands come timed from the command
// line and line by line from standard input:
//   resize WxH | hide | show | destroy | open | screenshot FILE.png | param ID VALUE | value ID |
//   children | kill-child PID | pause-editor-host MS | block-host MS | quit
// Key presses the host's window receives (keys the editor leaves to its host) are printed as
// "host key NAME". When the plug-in reports its editor closed ("gui.closed true|false"), a
// destroyed one is destroyed ("gui.destroy"), as a CLAP host must: at the loop's next turn, or
// --late-destroy MS later, as a host that is slow to; "open" then opens a new one.
// ("children" prints the host's live child processes as "child PID NAME", then
// "children listed"; "kill-child PID" kills one of them with SIGKILL.)
// ("param" changes a parameter from the host's side, "value" prints the plug-in's value as
// "param ID VALUE"). "open" opens the editor again after "destroy", as a host does when the user
// reopens it. "pause-editor-host MS" stops the plug-in's editor host (SIGSTOP) and continues it
// MS later while the loop turns on ("paused editor host PID for MS ms", then "resumed editor
// host PID" or "editor host PID ended while paused"; editor_host_pauses.h); "block-host MS"
// keeps the host's main thread busy for MS ("blocking host MS ms", then "blocked host MS ms").
// With --longest-turn it prints at the end the longest turn of its loop outside its waits, its
// own deliberate work left out, as "longest host turn N ms" (host_turns.h). Optionally the plug-in processes audio meanwhile (audio_feed.h); without
// audio, parameter gestures and values the plug-in reports (from its editor) are flushed on the
// main thread and printed ("param gesture begin ID", "param value ID X", "param gesture end ID").
// What happens is printed, one line each. The host's main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace clap_test_host_editor {

struct EditorOptions {
  std::string bundle_path;
  std::string plugin_id;  // empty: the first the factory lists
  std::optional<std::pair<uint32_t, uint32_t>> size;  // asked of the editor instead of its own
  // "signal": the generated test signal; otherwise an audio file to loop; none: no audio.
  std::optional<std::string> audio;
  std::vector<std::pair<uint32_t, std::string>> timed_commands;  // (ms after show, command)
  bool read_stdin = true;
  bool report_longest_turn = false;  // "longest host turn N ms" at the end
  // How long after the plug-in's gui.closed(true) the editor is destroyed.
  uint32_t late_destroy_ms = 0;
  // Shared libraries opened (globally) before the bundle, as a host's own toolkit is.
  std::vector<std::string> preload;
  double scale = 1.0;  // given to gui.set_scale
  // The host's main loop: its own poll loop offering timer and fd support; GLib's default
  // main loop offering timer support only (it prints "nested host dispatches N", the host's
  // sources that ran while one of the plug-in's callbacks ran); or a poll loop offering
  // neither, which only answers request_callback.
  enum class HostLoop { Own, GlibTimer, None };
  HostLoop host_loop = HostLoop::Own;
  // The bundle leaves the process at its last close, as in hosts that scan plug-ins in their
  // own process, so that a leak checker at the host's exit sees what it left on the heap.
  bool unmap_on_close = false;
};

// Exit status: 0 when every step and command succeeded, 1 otherwise.
int run_editor(const EditorOptions& options, std::ostream& out, std::ostream& err);

// The command line after "editor": the bundle, then --plugin ID, --size WxH, --scale S,
// --host-loop own|glib-timer|none, --audio signal|FILE, --at MS COMMAND (repeatable),
// --screenshot FILE [--after MS] (then quit), --no-stdin, --preload LIBRARY (repeatable),
// --longest-turn, --late-destroy MS, --unmap-on-close. None
// when it cannot be read (the reason in `error`).
std::optional<EditorOptions> parse_editor_args(const std::vector<std::string>& args,
                                               std::string& error);

// The usage lines of the editor mode.
extern const char* const kEditorUsage;

}  // namespace clap_test_host_editor
