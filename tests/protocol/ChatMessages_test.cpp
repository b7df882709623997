// The chat messages and typing notices: every message goes through the encoder and back
// unchanged with the exact code text the other end reads; malformed calls are refused.
#include <gtest/gtest.h>

#include "ChatMessages.h"

namespace zorvex::chat_protocol {
namespace {

// Each case is checked both ways: the encoder's text must match exactly, and decoding that same
// text must give an equal message with no error. A change to either side therefore fails here.
TEST(ChatMessages, EveryMessageHasItsCodeTextAndDecodesBackEqual) {
  const struct {
    const char* what;
    TChatMessage message;
    const char* code;
  } cases[] = {
      {"join request", TJoinRequest{}, "FC=chat;RE=0;"},
      {"member joined", TMemberJoined{"anna"}, "FC=chat;RE=1;add:S=4\"anna\";"},
      {"member left", TMemberLeft{"anna"}, "FC=chat;RE=1;rem:S=4\"anna\";"},
      {"member's message", TChatText{"hi", std::nullopt}, "FC=msg;RE=1;s:S=2\"hi\";"},
      {"relayed message", TChatText{"hi", RtcString("anna")}, "FC=msg;RE=2;s:S=2\"hi\";user:S=4\"anna\";"},
      {"typed character", TChatText{"\r", std::nullopt}, "FC=msg;RE=1;s:S=1\"\r\";"},
  };
  // In each expected text, RE gives the number of fields after it, and S=n gives the byte length
  // of the quoted text. For example, "hi" is written S=2 and "anna" is written S=4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encode(c.message)->ToCode(), c.code);
    // ValueFromCode parses the text as the receiving end would, so the decoder reads a call
    // rebuilt from text rather than the encoder's own object.
    const TChatDecoded d = DecodeChatMessage(*ValueFromCode(c.code)->GetFunctionInfo());
    EXPECT_EQ(d.Error, "");
    // ASSERT stops the case before an empty optional is dereferenced.
    ASSERT_TRUE(d.Message);
    EXPECT_TRUE(*d.Message == c.message);
  }
}

// The decoder ignores letter case in call names ("MSG"). It drops a sender that is not a text, and
// it ignores a chat call's non-text field. A call of another module ("desk") gives neither a
// message nor an error.
TEST(ChatMessages, ReadingAndRefusing) {
  const struct {
    const char* code;
    std::optional<TChatMessage> message;
    const char* error;
  } cases[] = {
      {"FC=MSG;RE=1;s:S=1\"x\";", TChatText{"x", std::nullopt}, ""},
      // A sender that is not a text is no sender: the message counts as the host's.
      {"FC=msg;RE=2;s:S=1\"x\";user:I=5;", TChatText{"x", std::nullopt}, ""},
      {"FC=chat;RE=1;add:I=5;", TJoinRequest{}, ""},
      {"FC=msg;RE=0;", std::nullopt, "\"msg\" refused: no text s"},
      {"FC=msg;RE=1;s:I=1;", std::nullopt, "\"msg\" refused: no text s"},
      {"FC=desk;RE=0;", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const TChatDecoded d = DecodeChatMessage(*ValueFromCode(c.code)->GetFunctionInfo());
    EXPECT_EQ(d.Error, c.error);
    // Presence is compared first, so the dereference below runs only when both sides hold a
    // message.
    ASSERT_EQ(d.Message.has_value(), c.message.has_value());
    if (c.message) {
      EXPECT_TRUE(*d.Message == *c.message);
    }
  }
}

// The bytes 0x01, 0x00 and 0x08 are started, stopped and backspace, and "\r" is end of line. Any
// other single character is a character, and two or more characters are a line, even "\r\r".
// TextOf must give back the exact text.
TEST(ChatMessages, TypingNoticesReadAndWriteTheirOneCharacterTexts) {
  const struct {
    RtcString text;
    TTypingKind kind;
  } cases[] = {
      {RtcString(1, '\x01'), TTypingKind::Started}, {RtcString(1, '\0'), TTypingKind::Stopped},
      {RtcString(1, '\x08'), TTypingKind::Backspace}, {"\r", TTypingKind::EndOfLine},
      {"h", TTypingKind::Character},                  {"hi", TTypingKind::Line},
      {"\r\r", TTypingKind::Line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<TTypingNotice> n = TypingNoticeOf(c.text);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Kind, c.kind);
    EXPECT_EQ(TextOf(*n), c.text);
  }
  // An empty text is no notice at all.
  EXPECT_FALSE(TypingNoticeOf(""));
}

}  // namespace
}  // namespace zorvex::chat_protocol
