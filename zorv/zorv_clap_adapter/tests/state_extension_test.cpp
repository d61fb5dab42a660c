// "clap.state" through the test host's streams: save writes until the stream took
// everything, load reads the whole stream in 4096-byte chunks within 64 MiB before it
// touches the instance, and a restored state asks the host for one values rescan (Qtractor
// excepted).
#include <gtest/gtest.h>

#include "instance_fixture.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"

namespace zorv_clap_adapter {
namespace {

using clap_test_host::MemoryIStream;
using clap_test_host::MemoryOStream;
using testing_support::InstanceFixture;
using testing_support::messages;

// Each byte is its index times 7, cut to 8 bits: index 1 gives 7, index 37 gives 259 - 256 = 3.
// The sequence repeats after 256 bytes, so bytes shifted by less than that no longer compare
// equal.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(StateExtension, SaveWritesUntilTheStreamTookEverything) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->saved = pattern(2500);
  MemoryOStream stream;
  // The stream takes at most 1000 bytes for each write, so 2500 bytes need three writes of 1000,
  // 1000 and 500.
  stream.max_chunk = 1000;
  EXPECT_TRUE(f.driver().save(stream));
  EXPECT_EQ(stream.write_results, (std::vector<int64_t>{1000, 1000, 500}));
  EXPECT_EQ(stream.bytes, f.probe->saved);
  // The callback that came with the saved state is told of the outcome once, however many writes
  // it took.
  EXPECT_EQ(f.probe->count("written.ok"), 1u);

  f.probe->saved.clear();  // an empty state writes nothing and succeeds
  MemoryOStream empty;
  EXPECT_TRUE(f.driver().save(empty));
  EXPECT_TRUE(empty.write_results.empty());
}

TEST(StateExtension, SaveFailsWhenTheStreamStopsTakingBytes) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->saved = pattern(2500);
  MemoryOStream stream;
  stream.max_chunk = 1000;
  // The first write takes 1000 bytes and the second takes none, which is why the log shows
  // written=0 at offset=1000. A write of 0 counts as a failure and is not tried again.
  stream.fail_after = 1000;
  zorv_log::LogCapture log;
  EXPECT_FALSE(f.driver().save(stream));
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "ffi.write_stream: write failed written=0 offset=1000 byte_len=2500",
                               "state.save: writing state stream failed byte_len=2500"}));
  EXPECT_EQ(f.probe->count("written.failed"), 1u);

  // The state has already been fetched when the missing callback is noticed, hence byte_len=2500
  // in its lines; a null stream leaves a single line without a length.
  clap_ostream_t no_write{nullptr, nullptr};
  EXPECT_FALSE(abi::kStateExtension.save(f.plugin, &no_write));
  EXPECT_FALSE(abi::kStateExtension.save(f.plugin, nullptr));
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "ffi.write_stream: stream has no write callback byte_len=2500",
                               "state.save: writing state stream failed byte_len=2500",
                               "state.save: null stream"}));
}

TEST(StateExtension, LoadReadsInChunksThenRestoresAndAsksForOneRescan) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  // Drops what the host recorded during init, so the list compared below holds the load's calls
  // alone.
  f.host.take_calls();
  MemoryIStream stream(pattern(10000));
  f.host.offer(CLAP_EXT_PARAMS, true);
  EXPECT_TRUE(f.driver().load(stream));
  EXPECT_EQ(stream.reads, 4);  // 4096, 4096, 1808, then the end
  EXPECT_EQ(f.probe->restored, pattern(10000));
  EXPECT_EQ(f.host.take_calls(), (std::vector<std::string>{"params.rescan 1"}));

  MemoryIStream empty({});
  // An empty stream is a valid state of no bytes: restore still runs and replaces the 10000 bytes
  // from before.
  EXPECT_TRUE(f.driver().load(empty));
  EXPECT_TRUE(f.probe->restored.empty());

  // A refused restore must not ask for a rescan. The first load's rescan was removed by
  // take_calls, so the count below stays at 1.
  f.probe->fail_restore = true;
  MemoryIStream refused({1, 2});
  zorv_log::LogCapture log;
  EXPECT_FALSE(f.driver().load(refused));
  EXPECT_EQ(messages(log), (std::vector<std::string>{"state.load: plugin restore_state failed: invalid state"}));
  EXPECT_EQ(f.host.count("params.rescan 1"), 1u);  // only the empty load's
}

// Qtractor restores its own record of each parameter after the state and would take the
// rescan's values as edits of the project; every other host hears of the load.
TEST(StateExtension, QtractorIsNotAskedForTheValuesRescan) {
  // The host name is matched by its beginning and without regard to case: "QTRACTOR" matches,
  // while "Not qtractor" has the word in the wrong place and "qtrac" is too short.
  const struct {
    const char* host_name;
    size_t rescans;
  } cases[] = {{"qtractorClapPlugin", 0}, {"QTRACTOR", 0}, {"Not qtractor", 1}, {"qtrac", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_name);
    InstanceFixture f({}, c.host_name);
    ASSERT_TRUE(f.driver().init());
    MemoryIStream stream(pattern(100));
    EXPECT_TRUE(f.driver().load(stream));
    // The state itself is restored for each of the hosts; only the rescan depends on the name.
    EXPECT_EQ(f.probe->restored, pattern(100));
    EXPECT_EQ(f.host.count("params.rescan 1"), c.rescans);
  }
}

TEST(StateExtension, LoadAcceptsAtMost64MiB) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  // 64 * 1024 * 1024 bytes. A stream of exactly this size loads, one byte more is refused.
  constexpr size_t kLimit = 67'108'864;
  MemoryIStream at_limit(std::vector<uint8_t>(kLimit, 0x5A));
  EXPECT_TRUE(f.driver().load(at_limit));
  EXPECT_EQ(f.probe->restored.size(), kLimit);
  f.probe->restored.clear();

  MemoryIStream above(std::vector<uint8_t>(kLimit + 1, 0x5A));
  zorv_log::LogCapture log;
  EXPECT_FALSE(f.driver().load(above));
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "ffi.read_stream_to_end: state too large max_len=67108864",
                               "state.load: failed to read state stream"}));
  // Still the 1 from the load at the limit: the oversized stream is turned away before the
  // instance is asked to restore anything.
  EXPECT_EQ(f.probe->count("state.restore"), 1u);
}

TEST(StateExtension, LoadDrainsTheStreamBeforeCheckingTheInstance) {
  InstanceFixture f;  // not initialized
  MemoryIStream stream(pattern(5000));
  zorv_log::LogCapture log;
  // The refusal comes only after the stream was read to its end, so its position is 5000 although
  // nothing could take the state.
  EXPECT_FALSE(abi::kStateExtension.load(f.plugin, stream.get()));
  EXPECT_EQ(stream.position, 5000u);
  MemoryIStream broken(pattern(5000));
  // The first 4096-byte chunk arrives and the next read answers -1, so the load fails as a whole.
  broken.fail_at = 4096;
  clap_istream_t no_read{nullptr, nullptr};
  EXPECT_FALSE(abi::kStateExtension.load(f.plugin, broken.get()));
  EXPECT_FALSE(abi::kStateExtension.load(f.plugin, &no_read));
  EXPECT_FALSE(abi::kStateExtension.load(f.plugin, nullptr));
  EXPECT_FALSE(abi::kStateExtension.load(nullptr, stream.get()));
  // In call order: a failed read and a missing callback leave two lines each, one from the reader
  // and one from the load; the other three calls leave one.
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "state.load: plugin has no state support",
                               "ffi.read_stream_to_end: read failed read_count=-1",
                               "state.load: failed to read state stream",
                               "ffi.read_stream_to_end: stream has no read callback max_len=67108864",
                               "state.load: failed to read state stream",
                               "state.load: null stream",
                               "state.load: missing plugin instance"}));
}

// A host that reports more bytes than it was asked for ends the call through the failure
// catch instead of overrunning the read buffer.
TEST(StateExtension, AnOverlongReadIsCaughtNotTrusted) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  // Claims one byte more than was asked for, 4097 for a request of 4096, and writes nothing into
  // the buffer.
  clap_istream_t liar{nullptr, [](const clap_istream_t*, void*, uint64_t size) -> int64_t {
                        return static_cast<int64_t>(size) + 1;
                      }};
  EXPECT_FALSE(abi::kStateExtension.load(f.plugin, &liar));
  // The load ends inside the reader, so no bytes reach the instance.
  EXPECT_EQ(f.probe->count("state.restore"), 0u);
}

}  // namespace
}  // namespace zorv_clap_adapter
