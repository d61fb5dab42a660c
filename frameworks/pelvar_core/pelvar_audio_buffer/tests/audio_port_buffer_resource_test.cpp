#include "pelvar_audio_buffer/audio_port_buffer_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_support/alloc_counter.h"

namespace pelvar_audio_buffer {
namespace {

// Host buffers of one block: per pair, input and output channels in one width.
template <class T>
struct HostPort {
  std::vector<std::vector<T>> in;
  std::vector<std::vector<T>> out;
  std::vector<const T*> in_ptrs;
  std::vector<T*> out_ptrs;
};

template <class T>
class FakeHost final : public HostPortPairs {
 public:
  FakeHost(std::size_t frames, std::vector<std::pair<std::size_t, std::size_t>> pair_channels)
      : frames_(frames), ports_(pair_channels.size()) {
    for (std::size_t k = 0; k < ports_.size(); ++k) {
      HostPort<T>& p = ports_[k];
      p.in.assign(pair_channels[k].first, std::vector<T>(frames, T{0}));
      p.out.assign(pair_channels[k].second, std::vector<T>(frames, T{-7}));  // garbage
      for (std::size_t c = 0; c < p.in.size(); ++c) {
        for (std::size_t i = 0; i < frames; ++i) p.in[c][i] = T(100 * (k + 1) + 10 * c) + T(i);
        p.in_ptrs.push_back(p.in[c].data());
      }
      for (auto& c : p.out) p.out_ptrs.push_back(c.data());
    }
  }

  std::size_t pair_count() const override { return ports_.size(); }
  std::size_t frames() const override { return frames_; }
  std::optional<HostPairChannels> channels(std::size_t k) const override {
    if (k == broken_pair) return std::nullopt;
    HostChannels<T> ch{ports_[k].in_ptrs.data(), ports_[k].in_ptrs.size(),
                       ports_[k].out_ptrs.data(), ports_[k].out_ptrs.size()};
    HostPairChannels pair;
    if constexpr (std::is_same_v<T, float>) {
      pair.width = SampleWidth::F32;
      pair.f32 = ch;
    } else {
      pair.width = SampleWidth::F64;
      pair.f64 = ch;
    }
    if (k == odd_width_pair) pair.width = pair.width == SampleWidth::F32 ? SampleWidth::F64
                                                                        : SampleWidth::F32;
    return pair;
  }

  HostPort<T>& port(std::size_t k) { return ports_[k]; }
  std::size_t broken_pair = SIZE_MAX;
  std::size_t odd_width_pair = SIZE_MAX;

 private:
  std::size_t frames_;
  std::vector<HostPort<T>> ports_;
};

constexpr std::size_t kMaxFrames = 64;

template <class T>
void fill_device_outputs(const AudioPortBuffers<T>& buffers, T value) {
  for (std::size_t p = 0; p < buffers.output_port_count(); ++p) {
    const auto port = *buffers.output_port_mut(p);
    for (std::size_t c = 0; c < port.channel_count(); ++c) {
      const auto s = *port.channel_mut(c);
      std::fill(s.begin(), s.end(), value);
    }
  }
}

template <class T>
bool all_equal(const std::vector<T>& v, T value) {
  return std::all_of(v.begin(), v.end(), [&](T x) { return x == value; });
}

template <class T>
class ResourceInBothWidths : public testing::Test {};
using Widths = testing::Types<float, double>;
TYPED_TEST_SUITE(ResourceInBothWidths, Widths);

TYPED_TEST(ResourceInBothWidths, StereoHostOnMonoPortCopiesChannelZeroAndSilencesTheRest) {
  using T = TypeParam;
  const std::size_t mono[] = {1};
  AudioPortBufferResource resource(mono, mono, kMaxFrames);
  FakeHost<T> host(48, {{2, 2}});

  const auto width = resource.prepare(host);
  ASSERT_TRUE(width.ok());
  EXPECT_EQ(*width, (std::is_same_v<T, float> ? SampleWidth::F32 : SampleWidth::F64));

  const AudioPortBuffers<T> buffers = resource.view<T>(0, 48);
  const auto in = *buffers.input_port(0)->channel(0);
  ASSERT_EQ(in.size(), 48u);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), host.port(0).in[0].begin()));

  fill_device_outputs(buffers, T(0.25));
  ASSERT_TRUE(resource.write_back(host).ok());
  EXPECT_TRUE(all_equal(host.port(0).out[0], T(0.25)));
  EXPECT_TRUE(all_equal(host.port(0).out[1], T(0)));
}

TYPED_TEST(ResourceInBothWidths, ProcessingABlockAllocatesNothing) {
  using T = TypeParam;
  const std::size_t stereo[] = {2};
  AudioPortBufferResource resource(stereo, stereo, kMaxFrames);
  FakeHost<T> host(kMaxFrames, {{2, 2}});

  test_support::AllocationScope allocations;
  ASSERT_TRUE(resource.prepare(host).ok());
  for (std::size_t offset : {0u, 16u, 40u})
    fill_device_outputs(resource.view<T>(offset, 8), T(1));
  ASSERT_TRUE(resource.write_back(host).ok());
  EXPECT_EQ(allocations.count(), 0u);
}

TEST(AudioPortBufferResource, DeviceInputsTheHostDoesNotFeedAreClearedEveryBlock) {
  // Device: a stereo main input and a stereo side-chain input.
  const std::size_t inputs[] = {2, 2};
  const std::size_t outputs[] = {2};
  AudioPortBufferResource resource(inputs, outputs, kMaxFrames);

  FakeHost<float> full(32, {{2, 2}, {2, 0}});
  ASSERT_TRUE(resource.prepare(full).ok());
  ASSERT_NE((*resource.view<float>(0, 32).input_port(1)->channel(1))[0], 0.0f);

  // Next block: a mono main input and no side-chain port at all.
  FakeHost<float> narrow(32, {{1, 2}});
  ASSERT_TRUE(resource.prepare(narrow).ok());
  const auto buffers = resource.view<float>(0, 32);
  EXPECT_EQ((*buffers.input_port(0)->channel(0))[5], narrow.port(0).in[0][5]);
  for (std::size_t port = 0; port < 2; ++port) {
    for (std::size_t c = port == 0 ? 1 : 0; c < 2; ++c) {
      const auto samples = *buffers.input_port(port)->channel(c);
      EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0; }))
          << "port " << port << " channel " << c;
    }
  }
}

TEST(AudioPortBufferResource, HostOutputPortsBeyondTheDeviceAreSilenced) {
  const std::size_t stereo[] = {2};
  AudioPortBufferResource resource(stereo, stereo, kMaxFrames);
  FakeHost<double> host(16, {{2, 2}, {0, 2}});

  ASSERT_TRUE(resource.prepare(host).ok());
  fill_device_outputs(resource.view<double>(0, 16), 0.5);
  ASSERT_TRUE(resource.write_back(host).ok());
  EXPECT_TRUE(all_equal(host.port(0).out[1], 0.5));
  EXPECT_TRUE(all_equal(host.port(1).out[0], 0.0));
  EXPECT_TRUE(all_equal(host.port(1).out[1], 0.0));
}

TEST(AudioPortBufferResource, UnusableHostBuffersAreAnInvalidState) {
  const std::size_t stereo[] = {2};
  AudioPortBufferResource resource(stereo, stereo, kMaxFrames);

  FakeHost<float> mixed(16, {{2, 2}, {2, 2}});
  mixed.odd_width_pair = 1;
  EXPECT_EQ(resource.prepare(mixed).error(), BindError::InvalidState);

  FakeHost<float> broken(16, {{2, 2}, {2, 2}});
  broken.broken_pair = 1;
  EXPECT_EQ(resource.prepare(broken).error(), BindError::InvalidState);
  EXPECT_EQ(resource.write_back(broken).error(), BindError::InvalidState);
  // Pairs before the failing one were already written.
  EXPECT_TRUE(all_equal(broken.port(0).out[0], 0.0f));
}

TEST(AudioPortBufferResource, NoPortsAndEmptyBlocks) {
  AudioPortBufferResource none({}, {}, kMaxFrames);
  FakeHost<double> no_ports(32, {});
  EXPECT_EQ(*none.prepare(no_ports), SampleWidth::F32);
  const auto views = none.view<float>(0, 32);
  EXPECT_FALSE(views.input_port(0).has_value());
  EXPECT_FALSE(views.output_port_mut(0).has_value());
  EXPECT_TRUE(none.write_back(no_ports).ok());

  // An empty block with null channel arrays copies nothing.
  const std::size_t stereo[] = {2};
  AudioPortBufferResource resource(stereo, stereo, kMaxFrames);
  struct NullHost final : HostPortPairs {
    std::size_t pair_count() const override { return 1; }
    std::size_t frames() const override { return 0; }
    std::optional<HostPairChannels> channels(std::size_t) const override {
      HostPairChannels pair;
      pair.f32 = {nullptr, 2, nullptr, 2};
      return pair;
    }
  } empty;
  EXPECT_TRUE(resource.prepare(empty).ok());
  EXPECT_TRUE(resource.write_back(empty).ok());
}

TEST(AudioPortBufferResourceDeathTest, SegmentsOutsideTheCapacityStop) {
  const std::size_t stereo[] = {2};
  AudioPortBufferResource resource(stereo, stereo, kMaxFrames);
  EXPECT_DEATH((void)resource.view<float>(65, 0), "assertion failed: offset <= self.block_size\\(\\)");
  EXPECT_DEATH((void)resource.view<float>(60, 5),
               "assertion failed: new_block_size \\+ offset <= self.block_size\\(\\)");
}

}  // namespace
}  // namespace pelvar_audio_buffer
