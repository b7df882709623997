// The host's input chain on its own: access rules -> keys held per viewer -> injector,
// with a recording input and clipboard.
#include <gtest/gtest.h>

#include "FakeHostCapture.h"
#include "HostInput.h"
#include "VirtualKeys.h"

namespace zorvex {
namespace {

using namespace desktop_protocol;

// Events flow from the access rules to the keys-held filter to the injector, which writes to the
// recording input and the memory clipboard. Replies are kept as "viewer code".
struct HostInputChain : ::testing::Test {
  HostInputChain() { access.ControlUsers = {"anna"}; }

  THostAccess access;
  TRecordingInput input;
  TMemoryClipboard clipboard;
  std::vector<std::string> log, replies;
  // Stored upper case; the viewer check at 287 upper-cases the name, so any case matches.
  std::set<std::string> viewers{"ANNA", "BOB"};
  THostInjector injector{&input, &clipboard, [this](const RtcString& l) { log.push_back(l); },
                         [this](const RtcString& u, const TDesktopMessage& m) {
                           replies.push_back(u + " " + Encode(m)->ToCode());
                         }};
  THeldInputFilter held{injector};
  THostAccessFilter rules{held,
                          access,
                          true,
                          true,
                          [this](const RtcString& u) { return viewers.count(UpperCaseAscii(u)) > 0; },
                          [this](const RtcString& l) { log.push_back(l); }};
};

// bob is a viewer but not allowed control, and eve is no viewer. Each is logged once, so bob's key
// line adds nothing. Forget resets that, so bob's clipboard request ("gcbrd") is logged again.
TEST_F(HostInputChain, OnlyViewersThatMayControlReachTheInputAndARefusalIsLoggedOnce) {
  rules.Input("bob", TMouseEvent::Move(1, 2));
  rules.Input("bob", TKeyEvent::Down(vk::kA));
  rules.Input("eve", TMouseEvent::Move(1, 2));
  EXPECT_TRUE(input.Take().empty());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "\"mouse\" from \"bob\" dropped: control is not allowed (allow_control)",
                     "\"mouse\" from \"eve\" dropped: not a viewer"}));
  rules.Forget("bob");
  rules.Input("bob", TClipboardRequest{});
  EXPECT_EQ(log.back(), "\"gcbrd\" from \"bob\" dropped: control is not allowed (allow_control)");

  // A button press first moves to its point. WinLetter wraps the letter in key 92 down and up, and
  // the special sends key 9 down and up.
  rules.Input("Anna", TMouseEvent::Down(3, 4, 1));
  rules.Input("anna", TKeyEvent::WinLetter(true, 69));
  rules.Input("anna", TKeyEvent::Special(special::kShiftAltTab));
  EXPECT_EQ(input.Take(), (std::vector<std::string>{"move 3 4", "button 1 down", "key 92 down", "key 69 down",
                                                    "key 69 up", "key 92 up", "key 9 down", "key 9 up"}));
  RtcString who;
  int x, y;
  // The pointer owner keeps the name as anna's mouse event gave it, "Anna".
  injector.PointerOwner(who, x, y);
  EXPECT_EQ(who, "Anna");
  EXPECT_EQ(x, 3);
}

// Only what is still down is released: shift (16) and button 2, since A went up. The name matches
// in any case.
TEST_F(HostInputChain, WhatAViewerHoldsIsReleasedWhenItGoes) {
  rules.Input("anna", TKeyEvent::Down(vk::kShift));
  rules.Input("anna", TKeyEvent::Down(vk::kA));
  rules.Input("anna", TKeyEvent::Up(vk::kA));
  rules.Input("anna", TMouseEvent::Down(0, 0, 2));
  input.Take();
  held.ReleaseAll("ANNA");
  EXPECT_EQ(input.Take(), (std::vector<std::string>{"key 16 up", "button 2 up"}));
  held.ReleaseAll("anna");  // nothing held any more
  EXPECT_TRUE(input.Take().empty());
}

// The reply goes to the viewer as named in the request, with the same encoded data that was
// written.
TEST_F(HostInputChain, TheClipboardIsWrittenAndSentBackWhenAskedFor) {
  const RtcString code = desktop_protocol::ClipboardCodeFromBlocks({{cfText, "", "hi"}});
  rules.Input("anna", TClipboardData{code});
  ASSERT_EQ(clipboard.Read().size(), 1u);
  EXPECT_EQ(clipboard.Read()[0].Data, "hi");
  rules.Input("anna", TClipboardRequest{});
  EXPECT_EQ(replies, (std::vector<std::string>{"anna " + Encode(TClipboardData{code})->ToCode()}));
  rules.Input("anna", TClipboardData{"not a data set"});
  EXPECT_EQ(log.back().rfind("clipboard from \"anna\" refused: ", 0), 0u) << log.back();
}

// The size counted leaves out the trailing NUL. "abc\0" counts 3, which is within a limit of 3.
// "abcd\0" counts 4, so it is refused and the clipboard keeps "abc\0".
TEST_F(HostInputChain, AClipboardOverTheLimitIsRefusedWithALogLineAndTheDisplaysStays) {
  injector.SetClipboardLimit(3);
  rules.Input("anna", TClipboardData{desktop_protocol::ClipboardCodeFromBlocks({{cfText, "", std::string("abc\0", 4)}})});
  ASSERT_EQ(clipboard.Read().size(), 1u);
  rules.Input("anna", TClipboardData{desktop_protocol::ClipboardCodeFromBlocks({{cfText, "", std::string("abcd\0", 5)}})});
  EXPECT_EQ(log.back(), "clipboard from \"anna\" refused: 4 bytes, over the limit of 3 (clipboard_max_kib)");
  EXPECT_EQ(clipboard.Read()[0].Data, std::string("abc\0", 4));
}

}  // namespace
}  // namespace zorvex
