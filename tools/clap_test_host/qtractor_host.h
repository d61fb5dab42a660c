// Qtractor 0.9.31's CLAP host (Debian 12's qtractor) around one plug-in, making the calls a
// forwarding bundle recorded between it and a plug-in, in their order. Its host record
// names itself "qtractorClapPlugin" and offers neither "clap.tail" nor the private
// latency-change extension. It answers request_restart, and latency.changed (also while the
// plug-in is inside its own activate), with a restart made on the spot: it stops
// processing, deactivates the plug-in when it holds it active, closes the editor, activates
// it, loads the project's state again while it still holds it (as it does while a session
// opens), and activates it once more. After a restart that the plug-in asked for, Qtractor's
// own record of the plug-in says inactive: it passes the audio by dry and saves the session
// with the plug-in inactive. The calls are recorded in the TestHost ("qtractor.…"). The
// host's main thread is the one that made it; one thread drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"

namespace clap_test_host {

class QtractorHost {
 public:
  // The sample rate and buffer size of its audio engine; activations ask for the buffer
  // size as the smallest block and twice it as the largest.
  static constexpr double kSampleRate = 48000.0;
  static constexpr uint32_t kBufferSize = 1024;

  // `name`: the host record's name, Qtractor's own unless a test wants another.
  explicit QtractorHost(std::string name = "qtractorClapPlugin");
  QtractorHost(const QtractorHost&) = delete;
  QtractorHost& operator=(const QtractorHost&) = delete;

  const clap_host_t* get() const { return host_.get(); }
  TestHost& host() { return host_; }

  // Opens a session holding `plugin` (made over get()) active with `project` as its saved
  // state (none: no state saved): init, the parameter list, activate, then the state. False
  // when init or the first activation is refused.
  bool open(const clap_plugin_t* plugin, std::optional<std::vector<uint8_t>> project);
  // One block of the track: the plug-in processes it while the host keeps it in its audio
  // path (start_processing and a flush before the first), otherwise the input passes to
  // the output. Whether the plug-in processed it.
  // The plug-in's output events go to `events` when given.
  bool process(uint32_t frames, AudioPorts& in, AudioPorts& out,
               OutputEventList* events = nullptr);
  // Loads a preset file into the running plug-in, as the plug-in form does: its state.
  bool load_preset(std::vector<uint8_t> state);
  // Ends the session: deactivates the plug-in when it holds it active, then destroys it.
  void close();

  // What the plug-in form shows: whether the host keeps the plug-in active in its audio
  // path, and whether it holds it activated.
  bool in_audio_path() const { return in_audio_path_; }
  bool activated() const { return activated_; }

 private:
  void restart();
  void activate();
  void realize_project();

  TestHost host_;
  std::optional<PluginDriver> driver_;
  std::vector<uint8_t> project_;  // held from the opening until the state is loaded
  bool activated_ = false;
  bool processing_ = false;
  bool restarting_ = false;
  bool in_audio_path_ = false;
};

}  // namespace clap_test_host
