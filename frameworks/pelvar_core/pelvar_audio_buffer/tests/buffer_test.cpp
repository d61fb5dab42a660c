/*
 * Checks how buffer views map onto their backing arrays and how AudioPortBuffers cuts port views
 * for a segment. The fixture gives each sample a value that encodes its channel and index, so a
 * test can tell from one read which slot a view reached. Views only borrow, so the owning storage
 * has to outlive them in each test.
 */
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/buffer.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace pelvar_audio_buffer {
namespace {

// Two channels of 512 samples; sample k of channel c holds c * 1000 + k.
class StereoStorage : public testing::Test {
 protected:
  StereoStorage() {
    for (std::size_t c = 0; c < 2; ++c) {
      const auto samples = *storage_.view().channel_mut(c);
      std::iota(samples.begin(), samples.end(), static_cast<float>(c * 1000));
    }
  }
  OwnedAudioBuffer<float> storage_{2, 512};
};

TEST_F(StereoStorage, SubViewsAreBoundedByTheArraysNotByTheParentWindow) {
  // After the slots come the array length, the block size and the offset, so this window covers
  // samples 64 to 95.
  const AudioBuffer<float> parent(storage_.slots(), 512, 32, 64);
  // An offset counts from the parent's own 64, and a missing length takes what is left: 8 gives
  // 72, then 512 - 72 = 440. Offset 448 lands exactly on 512 and is a valid empty view.
  struct Case {
    std::size_t offset;
    std::optional<std::size_t> length;
    std::size_t want_offset;
    std::size_t want_block;
  } cases[] = {
      {8, std::nullopt, 72, 440},  // the rest of the arrays, past the parent's end at 96
      {8, 16, 72, 16},
      {0, 0, 64, 0},
      {448, std::nullopt, 512, 0},
      {100, 348, 164, 348},
  };
  for (const Case& c : cases) {
    const AudioBuffer<float> sub = parent.sub_view(c.offset, c.length);
    EXPECT_EQ(sub.offset(), c.want_offset);
    EXPECT_EQ(sub.block_size(), c.want_block);
    EXPECT_EQ(sub.original_block_size(), 512u);
    ASSERT_EQ(sub.channel(1)->size(), c.want_block);
    // Calling front() on an empty span is undefined, so the zero-length cases stop at the size
    // check.
    if (c.want_block > 0) {
      EXPECT_EQ(sub.channel(1)->front(), 1000.0f + c.want_offset);
    }
  }
}

TEST_F(StereoStorage, ChannelPastTheChannelCountIsNone) {
  const AudioBufferMut<float> view = storage_.view();
  EXPECT_TRUE(view.channel(1).has_value());
  EXPECT_FALSE(view.channel(2).has_value());
  EXPECT_FALSE(view.channel_mut(2).has_value());
}

// The write is read back through a separate view, which shows that views share the storage instead
// of copying it.
TEST_F(StereoStorage, WritesThroughAWindowLandAtItsOffset) {
  const AudioBufferMut<float> window = storage_.view().sub_view(100, 4);
  (*window.channel_mut(0))[0] = -1.0f;
  EXPECT_EQ((*storage_.view().channel(0))[100], -1.0f);
}

using StereoStorageDeathTest = StereoStorage;

TEST_F(StereoStorageDeathTest, SubViewPastTheArraysStops) {
  const AudioBuffer<float> view(storage_.slots(), 512, 32, 64);
  // 64 + 449 = 513, one past the arrays.
  EXPECT_DEATH(view.sub_view(449), "assertion failed: offset <= self.original_block_size");
  // Offset 464 fits, but 464 + 49 = 513 does not. The plus is escaped because the expected text is
  // a regular expression.
  EXPECT_DEATH(view.sub_view(400, 49),
               "assertion failed: offset \\+ block_size <= self.original_block_size");
}

TEST(AudioPortBuffers, PortViewsAreRecutToTheSegment) {
  OwnedAudioBuffer<double> in(2, 256);
  OwnedAudioBuffer<double> out(1, 256);
  const AudioBufferMut<double> inputs[] = {in.view()};
  const AudioBufferMut<double> outputs[] = {out.view()};
  const AudioPortBuffers<double> segment(inputs, outputs, 256, 64, 128);

  const auto port = segment.input_port(0);
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(port->offset(), 128u);
  EXPECT_EQ(port->block_size(), 64u);
  EXPECT_EQ(port->channel_count(), 2u);
  // Comparing addresses, not values, proves that the port points into the original array at the
  // segment's offset.
  EXPECT_EQ(port->channel(0)->data(), in.view().channel(0)->data() + 128);
  EXPECT_EQ(segment.output_port_mut(0)->channel_count(), 1u);

  EXPECT_FALSE(segment.input_port(1).has_value());
  EXPECT_FALSE(segment.output_port_mut(1).has_value());
}

}  // namespace
}  // namespace pelvar_audio_buffer
