// The device behind the test bundle: the adapter tests' configurable device model, with a
// processor whose output shows the host how the block was cut, and an owner that follows a
// host edit of one parameter with an edit of a linked one, as a device with linked controls
// does. Instances are made on the host's main thread; the processor runs on its audio
// thread and allocates nothing.
#pragma once

#include <memory>
#include <type_traits>
#include <variant>

#include "core_device_interface/notification.h"
#include "zorv_core_device/tests/device_bundle/bundle_ids.h"
#include "zorv_core_device/tests/test_device.h"

namespace zorv_core_device::testing {

// Every output channel 0 carries the start frame of the segment it was rendered in, and
// channel 1 the beat position the segment's play head reported (-1 without one), so the
// host reads the segments off the block it gets back.
class SegmentMarkingProcessor final : public cdi::Processor {
 public:
  base::Result<cdi::ProcessOutcome, RealtimeError> process(
      const cdi::DeviceProcessContext& context) override {
    std::visit([&](const auto& buffers) { mark(buffers, context); }, context.buffers);
    return cdi::ProcessOutcome{0, cdi::ProcessStatus::Continue};
  }

  base::Result<uint8_t, RealtimeError> apply_param_events(
      const pelvar_event::ParamEventList&) override {
    return uint8_t{0};
  }

 private:
  template <class Buffers>
  static void mark(const Buffers& buffers, const cdi::DeviceProcessContext& context) {
    const double beats =
        context.play_head && context.play_head->beat_position ? *context.play_head->beat_position
                                                             : -1.0;
    const double marks[2] = {static_cast<double>(buffers.offset()), beats};
    for (std::size_t port = 0; port < buffers.output_port_count(); ++port) {
      const auto out = buffers.output_port_mut(port);
      if (!out) continue;
      for (std::size_t c = 0; c < out->channel_count() && c < 2; ++c) {
        const auto dst = *out->channel_mut(c);
        using Sample = std::remove_reference_t<decltype(dst[0])>;
        for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<Sample>(marks[c]);
      }
    }
  }
};

// The test owner, except that a host edit of the leading parameter is echoed to the editor
// only and moves the linked parameter to the same normalised value in one gesture.
class LinkingOwner final : public cdi::OwnerInterface {
 public:
  LinkingOwner(std::shared_ptr<DeviceModel> model,
               std::shared_ptr<cdi::DeviceNotificationSink> sink)
      : inner_(std::move(model)), sink_(std::move(sink)) {}

  base::Result<cdi::ParamEventPortInfo, PelvarError> param_event_output_port_info(
      uint32_t port) const override {
    return inner_.param_event_output_port_info(port);
  }
  base::Result<std::vector<cdi::DeviceParamInfo>, PelvarError> list_param_info() const override {
    return inner_.list_param_info();
  }
  base::Result<cdi::DeviceAudioPortInfo, PelvarError> audio_port_info(
      uint32_t index, cdi::PortDirection direction) const override {
    return inner_.audio_port_info(index, direction);
  }
  base::Result<std::optional<cdi::DeviceNotePortInfo>, PelvarError> note_port_info(
      uint32_t index, cdi::PortDirection direction) const override {
    return inner_.note_port_info(index, direction);
  }
  base::Result<std::string, PelvarError> param_value_to_text(uint32_t id,
                                                             double value) const override {
    return inner_.param_value_to_text(id, value);
  }
  base::Result<double, PelvarError> text_to_param_value(uint32_t id,
                                                        std::string_view text) const override {
    return inner_.text_to_param_value(id, text);
  }
  base::Result<cdi::DevicePersistentState, PelvarError> save_state() const override {
    return inner_.save_state();
  }

  base::Status<PelvarError> apply_param_input(uint32_t id, double value) override {
    BASE_TRY(inner_.apply_param_input(id, value));
    if (id != kLeadingParam || !sink_) return base::Unit{};
    // The host made this change itself: only the editor hears of it.
    sink_->send(cdi::ParamValueChanged{"", {}, value, kLeadingParam, false});
    sink_->send(cdi::ParamGestureBegin{kLinkedParam});
    sink_->send(cdi::ParamValueChanged{"", {}, value, kLinkedParam, true});
    sink_->send(cdi::ParamGestureEnd{kLinkedParam});
    return base::Unit{};
  }

 private:
  TestOwner inner_;
  std::shared_ptr<cdi::DeviceNotificationSink> sink_;
};

// `edit`: the editor's write path, none for a device without an editor.
class BundleDevice final : public cdi::Device {
 public:
  BundleDevice(std::shared_ptr<DeviceModel> model,
               std::shared_ptr<cdi::DeviceNotificationSink> sink,
               std::shared_ptr<cdi::EditControl> edit = nullptr)
      : model_(model),
        owner_(std::make_shared<LinkingOwner>(model, std::move(sink))),
        view_(std::make_shared<TestView>(model)),
        edit_(std::move(edit)) {}

  std::shared_ptr<cdi::RealtimeView> realtime_view() override { return view_; }
  std::shared_ptr<cdi::OwnerInterface> owner_interface() override { return owner_; }
  std::shared_ptr<cdi::EditControl> edit_control() override { return edit_; }
  std::shared_ptr<cdi::RenderControl> render_control() override { return nullptr; }
  base::Result<cdi::DeviceActivation, PelvarError> activate(
      const cdi::DeviceActivationConfig& config) override {
    model_->activations.push_back(config);
    if (model_->activate_error) return base::err(PelvarError(*model_->activate_error, "no"));
    return cdi::DeviceActivation{std::make_unique<SegmentMarkingProcessor>(), model_->latency};
  }
  base::Status<PelvarError> deactivate(std::unique_ptr<cdi::Processor>) override {
    ++model_->deactivations;
    return base::Unit{};
  }
  void prepare_to_delete() override { ++model_->prepared_to_delete; }
  base::Status<PelvarError> load_state(cdi::DevicePersistentState) override { return base::Unit{}; }
  bool can_apply_audio_port_layout(const cdi::AudioPortLayout&) override { return false; }
  base::Status<PelvarError> apply_audio_port_layout(const cdi::AudioPortLayout&) override {
    return base::err(PelvarError(StatusCode::Unimplemented, "fixed layout"));
  }

 private:
  std::shared_ptr<DeviceModel> model_;
  std::shared_ptr<LinkingOwner> owner_;
  std::shared_ptr<TestView> view_;
  std::shared_ptr<cdi::EditControl> edit_;
};

}  // namespace zorv_core_device::testing
