// One initialised VST3 component over a scripted CLAP plug-in, with a recording component
// handler in the VST3 host's place. Main thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vst3_face/clap_as_vst3.h"
#include "vst3_wrapper_kit/recording_component_handler.h"
#include "vst3_wrapper_kit/tests/scripted_entry.h"

namespace vst3_face::testing {

namespace kit = vst3_wrapper_kit;

struct Component {
  explicit Component(kit::testing::Script script = {}) : scripted(script) {
    library = std::move(kit::Clap::Library::set_up(scripted.entry(), "/a.clap")).value();
    vst3 = ClapAsVst3::createInstance(*library, 0, kit::kVstAudioEffectClass);
    EXPECT_EQ(vst3->initialize("Host"), kit::kResultOk);
    vst3->setComponentHandler(&handler);
    EXPECT_EQ(vst3->setupProcessing(48000.0, 512), kit::kResultOk);
  }
  // The component goes before the library and the entry it uses.
  ~Component() { vst3.reset(); }

  kit::testing::ScriptedEntry scripted;
  std::unique_ptr<kit::Clap::Library> library;
  kit::RecordingComponentHandler handler;
  std::unique_ptr<ClapAsVst3> vst3;
};

}  // namespace vst3_face::testing
