#include "sylk/error.h"

#include <gtest/gtest.h>

namespace sylk {
namespace {

TEST(SylkError, EveryKindDisplaysItsFixedText) {
  using K = Error::Kind;
  const struct {
    K kind;
    const char* detail;
    const char* text;
  } cases[] = {
      {K::ScriptInitFailed, "", "Failed to initialize the script"},
      {K::BadRequest, "x", "Bad RPC request: x ((1))"},
      {K::InteriorNul, "nul byte found", "nul byte found"},
      {K::ChannelReceive, "receiving on an empty channel", "receiving on an empty channel"},
      {K::ChannelClosed, "", "sending on a closed channel"},
      {K::MessageSendFailed, "", "Failed to send the message"},
      {K::Io, "timed out", "IO error: timed out"},
      {K::Http, "invalid header", "invalid header"},
      {K::ProxyEndpointFailed, "", "Failed to create proxy endpoint"},
      {K::WindowHandle, "handle not available", "handle not available"},
      {K::WindowHandleKindUnsupported, "", "the window handle kind is not supported"},
      {K::InvalidUtf8, "invalid utf-8", "invalid utf-8"},
      {K::NotOnMainThread, "", "not on the main thread"},
      {K::InvalidSchemeTask, "", "Custom protocol task is invalid."},
      {K::SchemeRegistrationFailed, "a b",
       "Failed to register URL scheme: a b, could be due to invalid URL scheme or the scheme is "
       "already registered."},
      {K::DuplicateProtocol, "qelt-channel",
       "Duplicate custom protocol 'qelt-channel' registered on the WebViewBuilder"},
      {K::DuplicateContextProtocol, "x",
       "Duplicate custom protocol 'x' registered on the same web context on Linux"},
      {K::InvalidUrl, "relative URL without a base", "relative URL without a base"},
      {K::DataStoreOpen, "", "data store is currently opened"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.kind, c.detail).text(), c.text);
}

}  // namespace
}  // namespace sylk
