// The desktop messages: every message goes through the encoder and back unchanged, the
// calls have the exact code text the other end reads, and malformed calls are refused
// with a reason.
#include <gtest/gtest.h>

#include "DesktopMessages.h"
#include "VirtualKeys.h"

namespace zorvex::desktop_protocol {
namespace {

// One row of a table shared by the round-trip test below.
struct TCase {
  const char* what;
  TDesktopMessage message;
  const char* code;  // the call's code text
};

// Only non-empty parts of a screen message are written. So the full picture with cursor has RE=2
// (init and cur) and no next, and "RE=0;" has byte length 5, hence S=5. Mouse presses write the
// button field before x and y. A letter that code page 1250 holds is sent as its single byte in
// that code page. Host-key challenges and keys are 64 hex characters and signatures are 128.
const TCase kCases[] = {
    {"open", TOpenRequest{}, "FC=desk;RE=0;"},
    {"full picture with cursor", TScreenData{"RE=0;", "", "RE=1;X:I=3;"},
     "FC=desk;RE=2;init:S=5\"RE=0;\";cur:S=11\"RE=1;X:I=3;\";"},
    {"change", TScreenData{"", "RE=0;", ""}, "FC=desk;RE=1;next:S=5\"RE=0;\";"},
    {"cursor only", TScreenData{"", "", "RE=0;"}, "FC=desk;RE=1;cur:S=5\"RE=0;\";"},
    {"clipboard", TClipboardData{"DS=0;ROWS=0;"}, "FC=cbrd;RE=1;s:S=12\"DS=0;ROWS=0;\";"},
    {"empty clipboard", TClipboardData{""}, "FC=cbrd;RE=0;"},
    {"clipboard asked for", TClipboardRequest{}, "FC=gcbrd;RE=0;"},
    {"mouse move", TMouseEvent::Move(10, 20), "FC=mouse;RE=2;x:I=10;y:I=20;"},
    {"left press", TMouseEvent::Down(1, 2, 1), "FC=mouse;RE=3;d:I=1;x:I=1;y:I=2;"},
    {"right release", TMouseEvent::Up(-5, 7, 2), "FC=mouse;RE=3;u:I=2;x:I=-5;y:I=7;"},
    {"wheel", TMouseEvent::Wheel(-120), "FC=mouse;RE=1;w:I=-120;"},
    {"key down", TKeyEvent::Down(vk::kA), "FC=key;RE=1;d:I=65;"},
    {"key up", TKeyEvent::Up(vk::kReturn), "FC=key;RE=1;u:I=13;"},
    // Shift + left Windows, then E: the letter with the Windows key held.
    {"left Windows + E", TKeyEvent::WinLetter(false, 69), "FC=key;RE=1;lw:I=69;"},
    {"right Windows + R", TKeyEvent::WinLetter(true, 82), "FC=key;RE=1;rw:I=82;"},
    {"mapped character", TKeyEvent::Character('a', vk::kA), "FC=key;RE=2;p:S=1\"a\";k:I=65;"},
    {"a letter of code page 1250", TKeyEvent::Character(u'\u0105', vk::kA), "FC=key;RE=2;p:S=1\"\xB9\";k:I=65;"},
    {"Ctrl+Alt+Delete", TKeyEvent::Special(special::kCtrlAltDel), "FC=key;RE=1;s:S=3\"CAD\";"},
    {"Windows key alone", TKeyEvent::Special(special::kLeftWin), "FC=key;RE=1;s:S=3\"WIN\";"},
    {"control wanted", TControlRequest{}, "FC=ctrl;RE=0;"},
    {"control refused by the rules", TControlRefused{RtcString(refusal::kNotAllowed)}, "FC=nctrl;RE=1;r:S=5\"rules\";"},
    {"control refused by the person", TControlRefused{RtcString(refusal::kDenied)}, "FC=nctrl;RE=1;r:S=6\"denied\";"},
    {"control refused, no reason", TControlRefused{}, "FC=nctrl;RE=0;"},
    {"host key asked for", THostKeyRequest{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}, "FC=hkey;RE=1;c:S=64\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\";"},
    {"host key proved", THostKeyProof{"abababababababababababababababababababababababababababababababab", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"}, "FC=hkey;RE=2;k:S=64\"abababababababababababababababababababababababababababababababab\";s:S=128\"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd\";"},
};

// Every table row is encoded, compared as text, parsed as the receiver would parse it, decoded and
// compared as a message.
TEST(DesktopMessages, EveryMessageHasItsCodeTextAndDecodesBackEqual) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<TRtcFunctionInfo> call = Encode(c.message);
    EXPECT_EQ(call->ToCode(), c.code);
    // What the other end reads off the wire.
    std::unique_ptr<TRtcValue> read = ValueFromCode(c.code);
    // The text must parse as a function call; otherwise the case stops before its function info is
    // read.
    ASSERT_EQ(read->GetType(), vt_FunctionCall);
    const TDesktopDecoded d = DecodeDesktopMessage(*read->GetFunctionInfo());
    EXPECT_EQ(d.Error, "");
    ASSERT_TRUE(d.Message);
    EXPECT_TRUE(*d.Message == c.message);
  }
}

// The reader clamps values: x:L=99999999999 becomes 1000000, and y:I=-2000000 becomes -1000000. A
// key code of 70000 is held to 0xFFFF. Field order does not matter. When both d and u are present,
// d wins, as in u:I=1;d:I=2 giving Down(2). Unknown extra fields on nctrl and ctrl are ignored.
TEST(DesktopMessages, ReadingIsLenientWhereTheCallsAllowIt) {
  const struct {
    const char* what;
    const char* code;
    TDesktopMessage message;
  } cases[] = {
      {"call names without letter case", "FC=MOUSE;RE=2;X:I=1;Y:I=2;", TMouseEvent::Move(1, 2)},
      {"a press without a position", "FC=mouse;RE=1;d:I=3;", TMouseEvent{TMouseAction::Down, false, 0, 0, 3, 0}},
      {"large numbers held to the screen's range", "FC=mouse;RE=2;x:L=99999999999;y:I=-2000000;",
       TMouseEvent::Move(1000000, -1000000)},
      {"keys held to 16 bits", "FC=key;RE=1;d:I=70000;", TKeyEvent::Down(0xFFFF)},
      {"init before next", "FC=desk;RE=2;next:S=1\"n\";init:S=1\"i\";", TScreenData{"i", "n", ""}},
      {"a character without its key", "FC=key;RE=1;p:S=1\"x\";", TKeyEvent::Character('x', 0)},
      {"d before u", "FC=key;RE=2;u:I=1;d:I=2;", TKeyEvent::Down(2)},
      // A newer host may say more; the viewer takes any refusal as one.
      {"a refusal with a reason not known yet", "FC=NCTRL;RE=2;r:S=3\"new\";x:I=1;", TControlRefused{"new"}},
      {"a control request with fields", "FC=ctrl;RE=1;x:I=1;", TControlRequest{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TDesktopDecoded d = DecodeDesktopMessage(*ValueFromCode(c.code)->GetFunctionInfo());
    // The decoder's error is streamed so that a refused case shows why.
    ASSERT_TRUE(d.Message) << d.Error;
    EXPECT_TRUE(*d.Message == c.message);
  }
  // When only next is present, Screen() of the decoded message returns that next text, here "n".
  EXPECT_EQ(std::get<TScreenData>(*DecodeDesktopMessage(*ValueFromCode("FC=desk;RE=1;next:S=1\"n\";")->GetFunctionInfo())
                                       .Message)
                .Screen(),
            "n");
}

// Each refusal names the call in quotes and then the reason. Cases include x without y, buttons 0
// and 4 outside 1 to 3, d given as a text, a two-byte p or the control byte 0x07, a challenge of
// length 4 or in uppercase hex, and k without s.
TEST(DesktopMessages, MalformedCallsAreRefusedWithAReason) {
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"FC=desk;RE=1;other:I=1;", "\"desk\" refused: no init, next or cur text"},
      {"FC=desk;RE=1;init:I=1;", "\"desk\" refused: no init, next or cur text"},
      {"FC=cbrd;RE=1;s:I=5;", "\"cbrd\" refused: s is not a text"},
      {"FC=mouse;RE=0;", "\"mouse\" refused: no x and y, d, u or w"},
      {"FC=mouse;RE=1;x:I=5;", "\"mouse\" refused: x and y come together"},
      {"FC=mouse;RE=3;d:I=4;x:I=1;y:I=1;", "\"mouse\" refused: button 4 is not 1, 2 or 3"},
      {"FC=mouse;RE=1;u:I=0;", "\"mouse\" refused: button 0 is not 1, 2 or 3"},
      {"FC=key;RE=1;d:S=1\"A\";", "\"key\" refused: no d, u, lw, rw, p or s"},
      {"FC=key;RE=1;p:S=2\"ab\";", "\"key\" refused: p is not one character"},
      {"FC=nctrl;RE=1;r:I=1;", "\"nctrl\" refused: r is not a text"},
      {"FC=hkey;RE=1;c:S=4\"abcd\";", "\"hkey\" refused: c is not a challenge"},
      {"FC=hkey;RE=1;c:S=64\"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\";", "\"hkey\" refused: c is not a challenge"},
      {"FC=hkey;RE=1;k:S=64\"abababababababababababababababababababababababababababababababab\";", "\"hkey\" refused: no c, or no k and s of their sizes"},
      {"FC=hkey;RE=0;", "\"hkey\" refused: no c, or no k and s of their sizes"},
      {"FC=key;RE=1;p:S=1\"\x07\";", "\"key\" refused: p is not one character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const TDesktopDecoded d = DecodeDesktopMessage(*ValueFromCode(c.code)->GetFunctionInfo());
    EXPECT_FALSE(d.Message);
    EXPECT_EQ(d.Error, c.error);
  }
  // Calls of other modules are not desktop calls: neither a message nor an error.
  const TDesktopDecoded other = DecodeDesktopMessage(TRtcFunctionInfo("msg"));
  EXPECT_FALSE(other.Message);
  EXPECT_EQ(other.Error, "");
}

// A character code page 1250 lacks (the French ê) cannot go as an 8-bit string: it goes
// as a wide string of one character, and comes back as itself.
TEST(DesktopMessages, ACharacterTheCodePageLacksGoesAsAWideString) {
  // Code page 1250 has no single byte for ê, so p is written as a one-character wide string while
  // k stays the integer 69.
  const TKeyEvent e = TKeyEvent::Character(u'\u00EA', 69);
  const std::unique_ptr<TRtcFunctionInfo> call = Encode(e);
  EXPECT_EQ(call->GetType("p"), vt_WideString);
  EXPECT_EQ(call->GetWideString("p"), u"\u00EA");
  EXPECT_EQ(call->GetInteger("k"), 69);
  const TDesktopDecoded d = DecodeDesktopMessage(*ValueFromCode(call->ToCode())->GetFunctionInfo());
  ASSERT_TRUE(d.Message) << d.Error;
  // The event is wrapped as a whole message, so the comparison uses the same equality as the table
  // tests.
  EXPECT_TRUE(*d.Message == TDesktopMessage(e));

  // Two characters, or half of one beyond 16 bits, are not one.
  for (const std::u16string& bad : {std::u16string(u"ab"), std::u16string(1, char16_t{0xD83D})}) {
    TRtcFunctionInfo c("key");
    c.SetWideString("p", bad);
    EXPECT_EQ(DecodeDesktopMessage(c).Error, "\"key\" refused: p is not one character");
  }
}

// CallName gives the wire name. IsControl is true for keys and for sending clipboard data, but
// false for opening, screen data, the control request and the refusal. IsClipboard covers the
// clipboard request.
TEST(DesktopMessages, CallNamesAndKindsForTheHostsRules) {
  EXPECT_EQ(CallName(TMouseEvent::Move(0, 0)), "mouse");
  EXPECT_EQ(CallName(TClipboardRequest{}), "gcbrd");
  EXPECT_TRUE(IsControl(TKeyEvent::Down(1)));
  EXPECT_TRUE(IsControl(TClipboardData{}));
  EXPECT_TRUE(IsClipboard(TClipboardRequest{}));
  EXPECT_FALSE(IsClipboard(TMouseEvent::Wheel(1)));
  EXPECT_FALSE(IsControl(TOpenRequest{}));
  EXPECT_FALSE(IsControl(TScreenData{"a", "", ""}));
  // Asking for control acts on nothing; the host's answer is not a viewer's.
  EXPECT_FALSE(IsControl(TControlRequest{}));
  EXPECT_FALSE(IsControl(TControlRefused{}));
  EXPECT_EQ(CallName(TControlRequest{}), "ctrl");
  EXPECT_EQ(CallName(TControlRefused{}), "nctrl");
}

// The code is a dataset with three columns, fmt, data and form. Only two rows are written, because
// the third block has empty data and is left out. Row one has two values (format 1, "hi"). Row two
// has three values: X= in the fmt column where Format is 0, the data, and the form name "HTML
// Format" (S=11).
TEST(DesktopMessages, ClipboardDataSetRoundTripsAndDropsBlocksWithoutAFormat) {
  const std::vector<TClipboardBlock> blocks = {{cfText, "", "hi"}, {0, "HTML Format", "<b>"}, {cfText, "", ""}};
  const RtcString code = desktop_protocol::ClipboardCodeFromBlocks(blocks);
  EXPECT_EQ(code,
            "DS=3;fmt:I,0,F;data:S,0,F;form:S,0,F;ROWS=2;AR=2;I=1;S=2\"hi\";AR=3;X=;S=3\"<b>\";S=11\"HTML "
            "Format\";");
  const std::vector<TClipboardBlock> back = desktop_protocol::ClipboardBlocksFromCode(code);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Format, cfText);
  EXPECT_EQ(back[0].Data, "hi");
  EXPECT_EQ(back[1].Name, "HTML Format");
  // An empty block list gives an empty text, and an empty text gives no blocks. A dataset header
  // with nothing after it, "DS=1;", throws.
  EXPECT_EQ(desktop_protocol::ClipboardCodeFromBlocks({}), "");
  EXPECT_TRUE(desktop_protocol::ClipboardBlocksFromCode("").empty());
  EXPECT_THROW(desktop_protocol::ClipboardBlocksFromCode("DS=1;"), std::exception);
}

}  // namespace
}  // namespace zorvex::desktop_protocol
