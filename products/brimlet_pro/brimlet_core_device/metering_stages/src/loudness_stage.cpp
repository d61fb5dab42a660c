#include "metering_stages/loudness_stage.h"

#include "base/fatal.h"

namespace brimlet_core_device::metering_stages {

LoudnessStage::LoudnessStage(std::size_t max_block, double sample_rate)
    : input_meter_(sample_rate),
      output_meter_(sample_rate),
      output_buffers_{std::vector<double>(max_block, 0.0), std::vector<double>(max_block, 0.0)},
      sample_rate_(sample_rate) {}

void LoudnessStage::process(std::span<const std::span<const float>> input, std::size_t frames) {
  process_impl(input, frames);
}

void LoudnessStage::process(std::span<const std::span<const double>> input, std::size_t frames) {
  process_impl(input, frames);
}

template <class T>
void LoudnessStage::process_impl(std::span<const std::span<const T>> input, std::size_t frames) {
  const std::size_t channels = input.size();
  if (channels == 0 || frames == 0) return;  // the meters keep their channel count
  BASE_ASSERT(channels <= 2, "loudness stage takes at most two channels");
  BASE_ASSERT(frames <= output_buffers_[0].size(), "loudness stage stretch exceeds its block");
  for (const auto& ch : input) BASE_ASSERT(ch.size() >= frames, "loudness stage input too short");
  input_meter_.process(input, frames, integrating_);
  const std::array<std::span<const double>, 2> output{
      std::span<const double>(output_buffers_[0].data(), frames),
      std::span<const double>(output_buffers_[1].data(), frames)};
  output_meter_.process(std::span(output.data(), channels), frames, integrating_);
}

void LoudnessStage::publish(telemetry::AtomicTelemetry& telemetry) const {
  telemetry::LoudnessTelemetry r;
  r.input = {input_meter_.momentary(), input_meter_.short_term(), input_meter_.integrated_reading()};
  r.output = {output_meter_.momentary(), output_meter_.short_term(),
              output_meter_.integrated_reading()};
  telemetry.publish_loudness_readings(r, reset_generation_);
}

void LoudnessStage::reset_integrated() {
  input_meter_.reset_integrated();
  output_meter_.reset_integrated();
}

void LoudnessStage::clear_block_accumulators() {
  input_meter_.clear_block_accumulator();
  output_meter_.clear_block_accumulator();
}

void LoudnessStage::clear_windows() {
  input_meter_.clear_windows();
  output_meter_.clear_windows();
}

}  // namespace brimlet_core_device::metering_stages
