// The link's framing and field encoding: what goes in comes out, and a short or foreign
// message is refused instead of being read past its end.
#include "sylk_remote/wire.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sylk_remote/src/codec.h"

namespace sylk_remote {
namespace {

TEST(Wire, AMessageAndItsFieldsComeBackAsWritten) {
  Writer w;
  w.u8(7).boolean(true).u16(0xBEEF).u32(0xDEADBEEF).u64(~0ull).i32(-5).f64(0.25);
  w.bytes(std::string_view("h\0i", 3)).bytes(std::string_view());
  const Message sent{MessageKind::Call, 42, Op::MouseButton, w.take()};

  const std::string bytes = encode(sent);
  ASSERT_EQ(bytes.size(), kHeaderSize + sent.payload.size());
  auto header = decode_header(reinterpret_cast<const uint8_t*>(bytes.data()));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->kind, MessageKind::Call);
  EXPECT_EQ(header->number, 42u);
  EXPECT_EQ(header->op, Op::MouseButton);
  EXPECT_EQ(header->length, sent.payload.size());

  Reader r(std::string_view(bytes).substr(kHeaderSize));
  EXPECT_EQ(r.u8(), 7);
  EXPECT_TRUE(r.boolean());
  EXPECT_EQ(r.u16(), 0xBEEF);
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.u64(), ~0ull);
  EXPECT_EQ(r.i32(), -5);
  EXPECT_EQ(r.f64(), 0.25);
  EXPECT_EQ(r.text(), std::string("h\0i", 3));
  EXPECT_EQ(r.text(), "");
  EXPECT_TRUE(r.ok());
  r.u8();  // past the end
  EXPECT_FALSE(r.ok());
}

TEST(Wire, ShortFieldsUnknownKindsAndOversizedMessagesAreRefused) {
  // A text whose length runs past the payload.
  Writer w;
  w.u32(100).u8('x');
  Reader r(w.data());
  EXPECT_EQ(r.text(), "");
  EXPECT_FALSE(r.ok());

  // An enumeration beyond its last value.
  Writer e;
  e.u8(3);
  Reader er(e.data());
  er.enumeration(MessageKind::Answer);
  EXPECT_FALSE(er.ok());

  std::string bytes = encode(Message{MessageKind::Post, 0, Op::Ping, ""});
  bytes[4] = 9;  // no such kind
  EXPECT_FALSE(decode_header(reinterpret_cast<const uint8_t*>(bytes.data())));
  bytes = encode(Message{MessageKind::Post, 0, Op::Ping, ""});
  const uint32_t too_long = kMaxPayload + 1;
  std::memcpy(bytes.data(), &too_long, 4);
  EXPECT_FALSE(decode_header(reinterpret_cast<const uint8_t*>(bytes.data())));
}

TEST(Wire, ANewWindowDecisionOfAKindThisSideDoesNotKnowIsDeny) {
  using sylk::NewWindowDecision;
  for (const NewWindowDecision& sent :
       {NewWindowDecision::provide_web_view(7, {1, -2, 3, 4}), NewWindowDecision::deny()}) {
    Writer w;
    write(w, sent);
    Reader r(w.data());
    EXPECT_EQ(read_new_window_decision(r), sent);
  }
  Writer w;
  write(w, NewWindowDecision{static_cast<NewWindowDecision::Kind>(3), 7, {1, 2, 3, 4}});
  Reader r(w.data());
  EXPECT_EQ(read_new_window_decision(r), NewWindowDecision::deny());
  Reader cut(std::string_view(w.data()).substr(0, 5));  // an answer cut short
  EXPECT_EQ(read_new_window_decision(cut), NewWindowDecision::deny());
}

}  // namespace
}  // namespace sylk_remote
