/*
 * Carries log records from writer threads to a drain through a fixed ring that overwrites its
 * oldest slots. A writer claims an index from a shared counter, fills the slot at that index
 * modulo the ring size and publishes it by storing index + 1 as the slot's sequence. The drain
 * walks on from its saved position and hands a copy to the sink if the sequence matched both
 * before and after copying. FixedMessage collects message text in a fixed buffer without splitting
 * characters. Writing and draining take no lock, and one drain may run at a time because the saved
 * position is read and stored back separately.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "zorv_log/src/logger_state.h"
#include "zorv_log/rt.h"

namespace zorv_log::rt {
namespace {

constexpr size_t kWord = sizeof(uint64_t);
// The division drops a remainder, so both byte limits must be multiples of 8: a limit of 100 would
// give 12 words, and its last 4 bytes would index past the array.
constexpr size_t kMessageWords = kMessageBytes / kWord;
constexpr size_t kTargetWords = kTargetBytes / kWord;

// One record. Each field is copied word by word through relaxed atomics so that a reader
// racing a writer sees torn data, which the sequence check then rejects, rather than
// undefined behaviour.
struct RtLogSlot {
  std::array<std::atomic<uint64_t>, kMessageWords> message{};
  std::array<std::atomic<uint64_t>, kTargetWords> target{};
  std::atomic<uint64_t> sequence{0};  // record index + 1 once complete, 0 while written
  std::atomic<uint64_t> target_len{0};
  std::atomic<uint64_t> message_len{0};
  std::atomic<uint8_t> level{static_cast<uint8_t>(Level::Debug)};
};

struct RtLogRing {
  std::array<RtLogSlot, kRingSlots> slots;
  std::atomic<uint64_t> write_counter{0};
  std::atomic<uint64_t> reader{0};
  std::atomic<uint64_t> dropped{0};
};

std::atomic<RtLogRing*> g_ring{nullptr};
std::atomic<bool> g_enabled{false};
std::atomic<uint8_t> g_level_cache{0};
std::mutex g_init_mutex;

template <size_t Words>
void store_bytes(std::array<std::atomic<uint64_t>, Words>& words, std::string_view bytes) {
  for (size_t w = 0; w * kWord < bytes.size(); ++w) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + w * kWord, std::min(kWord, bytes.size() - w * kWord));
    words[w].store(word, std::memory_order_relaxed);
  }
}

template <size_t Words>
void load_bytes(const std::array<std::atomic<uint64_t>, Words>& words, char* out, size_t len) {
  for (size_t w = 0; w * kWord < len; ++w) {
    const uint64_t word = words[w].load(std::memory_order_relaxed);
    std::memcpy(out + w * kWord, &word, std::min(kWord, len - w * kWord));
  }
}

size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte stands for itself; the drain shows the text as invalid
}

// Longest prefix of at most `room` bytes that does not end inside a character.
size_t utf8_prefix(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  // text[cut] is the first byte left out; while it is a continuation byte, the cut lies inside a
  // character. For 61 C3 A9 with room 2, text[2] is A9, so the cut steps back to 1 and just 61 is
  // kept.
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

void FixedMessage::write_str(std::string_view text) {
  const size_t n = utf8_prefix(text, kMessageBytes - size_);
  std::memcpy(data_.data() + size_, text.data(), n);
  size_ += n;
}

void FixedMessage::write_char(std::string_view encoded) {
  if (encoded.size() > kMessageBytes - size_) return;
  std::memcpy(data_.data() + size_, encoded.data(), encoded.size());
  size_ += encoded.size();
}

// Gathers single bytes until a character is whole, so that write_char takes or refuses it as a
// unit: C3 sets pending_needed_ to 2 and waits, then A9 completes the pair. finish() must follow
// the last byte, or an unfinished tail stays out of the text.
void FixedMessage::push_byte(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (pending_size_ == 0 || (b & 0xC0) != 0x80) {
    // A new character begins (an unfinished one before it is written as it stands).
    if (pending_size_ > 0) write_char({pending_.data(), pending_size_});
    pending_size_ = 0;
    pending_needed_ = utf8_sequence_length(b);
  }
  pending_[pending_size_++] = byte;
  if (pending_size_ >= pending_needed_) {
    write_char({pending_.data(), pending_size_});
    pending_size_ = 0;
  }
}

void FixedMessage::finish() {
  if (pending_size_ > 0) write_char({pending_.data(), pending_size_});
  pending_size_ = 0;
}

void init_rt_ring() {
  if (g_ring.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (g_ring.load(std::memory_order_relaxed) == nullptr) {
    g_ring.store(new RtLogRing(), std::memory_order_release);
  }
}

// Clearing the flag first turns new writers back, but nothing here waits for a writer or drain
// that already holds the pointer; the caller must have ended those.
void free_rt_ring() {
  disable_rt_log();
  std::lock_guard<std::mutex> lock(g_init_mutex);
  delete g_ring.exchange(nullptr, std::memory_order_acq_rel);
  g_level_cache.store(0, std::memory_order_relaxed);
}

uint64_t enable_rt_log() {
  init_rt_ring();
  RtLogRing* ring = g_ring.load(std::memory_order_acquire);
  const uint64_t position = ring->write_counter.load(std::memory_order_acquire);
  // The reader moves up before the flag is set, so records from an earlier session are not handed
  // out.
  ring->reader.store(position, std::memory_order_relaxed);
  ring->dropped.store(0, std::memory_order_relaxed);
  g_enabled.store(true, std::memory_order_release);
  return position;
}

void disable_rt_log() { g_enabled.store(false, std::memory_order_release); }

void set_rt_level_cache(Level level) {
  g_level_cache.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
}

bool rt_log_enabled(Level level, std::string_view target) {
  if (!g_enabled.load(std::memory_order_acquire) || level == Level::Off) return false;
  if (auto decision = file_logger::log_filter_enabled(level, target)) return *decision;
  const uint8_t cache = g_level_cache.load(std::memory_order_relaxed);
  return cache >= 1 && cache <= 5 && static_cast<uint8_t>(level) <= cache;
}

void write_rt_log(Level level, std::string_view target, std::string_view message) {
  if (!g_enabled.load(std::memory_order_acquire)) return;
  RtLogRing* ring = g_ring.load(std::memory_order_acquire);
  if (ring == nullptr) return;
  const uint64_t i = ring->write_counter.fetch_add(1, std::memory_order_acq_rel);
  const uint64_t reader = ring->reader.load(std::memory_order_relaxed);
  // Index i reuses the slot of record i - kRingSlots, which is still unread if the reader has not
  // passed it: with 4 slots and reader 0, write 4 is the first to count. The i >= reader test
  // keeps the unsigned subtraction from wrapping.
  if (i >= reader && i - reader >= kRingSlots) ring->dropped.fetch_add(1, std::memory_order_relaxed);

  RtLogSlot& slot = ring->slots[i % kRingSlots];
  slot.sequence.store(0, std::memory_order_relaxed);
  // Keeps the zeroed sequence ahead of the field stores, so a drain that copied a new field sees
  // the changed sequence in its second check.
  std::atomic_thread_fence(std::memory_order_release);
  slot.level.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
  // The target is cut by bytes and can end inside a character, unlike the message.
  const size_t target_len = std::min(target.size(), kTargetBytes);
  store_bytes(slot.target, target.substr(0, target_len));
  slot.target_len.store(target_len, std::memory_order_relaxed);
  const size_t message_len = utf8_prefix(message, kMessageBytes);
  store_bytes(slot.message, message.substr(0, message_len));
  slot.message_len.store(message_len, std::memory_order_relaxed);
  slot.sequence.store(i + 1, std::memory_order_release);
}

void drain_rt_ring(const std::function<void(const RtLogRecord&)>& sink) {
  RtLogRing* ring = g_ring.load(std::memory_order_acquire);
  if (ring == nullptr) return;
  const uint64_t written = ring->write_counter.load(std::memory_order_acquire);
  const uint64_t reader = ring->reader.load(std::memory_order_relaxed);
  const uint64_t dropped = ring->dropped.exchange(0, std::memory_order_relaxed);
  const uint64_t oldest = written >= kRingSlots ? written - kRingSlots : 0;
  // Starts past records already overwritten: with 8 slots, 20 written and reader 5, oldest is 12
  // and 7 records are reported as skipped.
  const uint64_t start = std::max(reader, oldest);

  RtLogRecord record{};
  if (dropped != 0 || start > reader) {
    FixedMessage text;
    fmt::format_to(FixedMessageIterator(text), "dropped={} skipped={}", dropped, start - reader);
    text.finish();
    constexpr std::string_view kTarget = "zorv_log::rt";
    record.level = Level::Warn;
    record.sequence = start;
    std::memcpy(record.target.data(), kTarget.data(), kTarget.size());
    record.target_len = kTarget.size();
    std::memcpy(record.message.data(), text.view().data(), text.view().size());
    record.message_len = text.view().size();
    sink(record);
  }

  uint64_t i = start;
  for (; i < written; ++i) {
    const RtLogSlot& slot = ring->slots[i % kRingSlots];
    // A slot still being written or already reused ends the walk; the reader stays at i, so the
    // next drain takes up from there.
    if (slot.sequence.load(std::memory_order_acquire) != i + 1) break;
    const uint8_t level = slot.level.load(std::memory_order_relaxed);
    record.level = level >= 1 && level <= 5 ? static_cast<Level>(level) : Level::Debug;
    record.sequence = i;
    // The lengths may come from a racing write that the second check has yet to reject, so they
    // are clamped before load_bytes uses them.
    record.target_len = std::min<uint64_t>(slot.target_len.load(std::memory_order_relaxed), kTargetBytes);
    record.message_len =
        std::min<uint64_t>(slot.message_len.load(std::memory_order_relaxed), kMessageBytes);
    load_bytes(slot.target, record.target.data(), record.target_len);
    load_bytes(slot.message, record.message.data(), record.message_len);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != i + 1) break;
    sink(record);
  }
  ring->reader.store(i, std::memory_order_relaxed);
}

}  // namespace zorv_log::rt
