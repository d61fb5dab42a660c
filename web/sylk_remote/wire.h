// The editor host's wire format: length-prefixed messages over a stream socket between the
// plug-in (which drives web views through sylk::Backend) and the editor host (which runs the
// web engine). Each message is a post (no answer), a call (answered by exactly one answer
// with the same number) or an answer. Payloads are written and read field by field in a fixed
// order; a reader that runs past the end, or finds a value out of range, marks itself failed.
// Plain values and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sylk_remote {

enum class MessageKind : uint8_t { Post = 0, Call = 1, Answer = 2 };

// What a message asks for or reports: a sylk::Backend call (plug-in to editor host), a
// sylk::ViewEvents event (editor host to plug-in), or the link's own upkeep. The plug-in only
// posts; the editor host asks the plug-in (calls) where a view's event needs an answer.
enum class Op : uint16_t {
  // Backend calls.
  CreateView = 1,
  RegisterScheme,
  AddUserScript,
  AddScriptMessageHandler,
  RemoveScriptMessageHandler,
  LoadUrl,
  LoadHtml,
  Reload,
  EvaluateScript,
  FinishSchemeTask,
  SetFrame,
  SetHidden,
  FocusView,
  FocusParent,
  SetKeyRouting,
  SetZoom,
  Print,
  SetInspectorVisible,
  ClearBrowsingData,
  GetAllCookies,
  SetCookie,
  DeleteCookie,
  SetCursor,
  HideCursor,
  ShowCursor,
  OpenInBrowser,
  RemoveView,
  // The first part of a scheme task's answer, which FinishSchemeTask ends: a large body goes
  // in pieces, so that no one message holds the whole of it.
  SchemeTaskBody,
  ViewCursor,  // what the view's window shows as its cursor, for checks from outside (a call)
  Ping,        // answered by a Pong from the editor host's main loop
  // ViewEvents events.
  LoadCommitted = 100,
  LoadFinished,
  TitleChanged,
  WebProcessTerminated,
  ScriptMessage,
  SchemeTaskStarted,
  SchemeTaskStopped,
  NavigationAction,
  NavigationResponse,
  MediaCaptureAllowed,
  DownloadDestination,
  DownloadFinished,
  FileDrag,
  MouseButton,
  NewWindow,
  // Answers of the cookie store, which come later than their call.
  CookiesListed = 200,
  CookieDone,
  // A line of the editor host's log, for the plug-in's log: level, target, message.
  Log,
  // The editor host's first message: whether its web engine runs, and what the plug-in may
  // answer from without asking (EditorHostFacts).
  Hello,
  Pong,
  // A step of a view's setup failed in the editor host: the view's number and why.
  ViewFailed,
  // Where the pointer is on the screen while a mouse button is held over a view.
  PointerMoved,
};

struct Message {
  MessageKind kind = MessageKind::Post;
  uint32_t number = 0;  // a call's number, repeated in its answer; 0 for posts
  Op op = Op::Ping;
  std::string payload;
};

// The header before each payload: payload length (4), kind (1), number (4), op (2); integers
// little-endian.
inline constexpr size_t kHeaderSize = 11;
// A longer message is refused: the link is then broken.
inline constexpr uint32_t kMaxPayload = 64u << 20;

// The bytes of `message` (header then payload), and of its header alone.
std::string encode(const Message& message);
std::array<uint8_t, kHeaderSize> encode_header(const Message& message);
// The header's fields; none when the kind is unknown or the length above kMaxPayload.
struct Header {
  MessageKind kind;
  uint32_t number;
  Op op;
  uint32_t length;
};
std::optional<Header> decode_header(const uint8_t* bytes);

class Writer {
 public:
  Writer& u8(uint8_t value);
  Writer& boolean(bool value) { return u8(value ? 1 : 0); }
  Writer& u16(uint16_t value);
  Writer& u32(uint32_t value);
  Writer& u64(uint64_t value);
  Writer& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
  Writer& i64(int64_t value) { return u64(static_cast<uint64_t>(value)); }
  Writer& f64(double value);
  Writer& bytes(std::string_view value);  // length-prefixed
  Writer& bytes(const std::vector<uint8_t>& value);
  // Bytes as they are, without a length (a payload written elsewhere).
  Writer& raw(std::string_view value) {
    data_.append(value);
    return *this;
  }

  const std::string& data() const { return data_; }
  std::string take() { return std::move(data_); }

 private:
  std::string data_;
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  uint8_t u8();
  bool boolean() { return u8() != 0; }
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  double f64();
  std::string text();
  std::vector<uint8_t> byte_vector();
  // An enumeration's value, failing when above `last`.
  template <class E>
  E enumeration(E last) {
    const uint8_t value = u8();
    if (value > static_cast<uint8_t>(last)) failed_ = true;
    return failed_ ? E{} : static_cast<E>(value);
  }

  // True when every read so far found its bytes.
  bool ok() const { return !failed_; }
  void fail() { failed_ = true; }

 private:
  bool take(void* into, size_t count);
  std::string_view data_;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace sylk_remote
