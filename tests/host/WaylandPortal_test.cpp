// What the host asks the desktop portal for and how the viewers' input becomes the codes a
// Wayland compositor takes, without a portal (the GNOME end-to-end test runs the real one).
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "WaylandKeymap.h"
#include "WaylandPortal.h"
#include "WaylandPortalInput.h"

namespace zorvex {
namespace {

// The compositor's keymap comes as a file and a size it says: a size larger than the file
// is read up to the file's end (mapping past it and reading there ended the host with
// SIGBUS); up to the first 0 byte; nothing for a size of 0 or from 16 MiB on.
TEST(WaylandKeymap, TheKeymapIsReadUpToTheFileAndItsEndWhateverSizeIsSaid) {
  const int fd = ::memfd_create("keymap", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string text = "xkb_keymap { };";
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  struct Row {
    uint32_t size;
    std::string read;
  } rows[] = {
      {uint32_t(text.size()) + 1, text},
      {1u << 20, text},      // larger than the file
      {(16u << 20) - 1, text},
      {5, "xkb_k"},
      {0, ""},
      {16u << 20, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    EXPECT_EQ(KeymapText(fd, r.size), r.read);
  }
  ::close(fd);
}

// The restore token kept in a file: its first line, when that is one; a damaged file
// (controls, too long) sends none.
TEST(WaylandPortal, TheRestoreTokenIsTheFirstLineWhenItIsOne) {
  struct Row {
    std::string text, token;
  } rows[] = {
      {"abc-123\n", "abc-123"},
      {"abc\nsecond line\n", "abc"},
      {"no line end", "no line end"},
      {std::string(256, 'a'), std::string(256, 'a')},
      {std::string(257, 'a'), ""},
      {"a\tb\n", ""},
      {"z\xC3\xB3\n", ""},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(RestoreTokenOf(r.text), r.token);
  }
}

TEST(WaylandPortal, TheSessionAsksForInputOnlyWhereOfferedAndWantedAndPersistsInTheRightCall) {
  constexpr uint32_t kEmbedded = 2, kMetadata = 4, kAll = 7;
  const TPortalOffer gnome{4, kEmbedded | kMetadata | 1, 2, kAll};  // ScreenCast and RemoteDesktop
  const TPortalOffer wlr{4, kEmbedded, 0, 0};                       // ScreenCast alone
  const TPortalOffer oldRemote{4, kEmbedded | kMetadata, 1, kAll};  // RemoteDesktop without persisting
  const TPortalOffer pointerOnly{4, kMetadata, 2, kPortalPointer};
  const TPortalOffer oldCast{3, 0, 0, 0};
  struct Row {
    const char* name;
    TPortalOffer offer;
    bool wantInput;
    bool remoteDesktop;
    uint32_t devices, cursorMode;
    bool persistInSources, persistInDevices;
    const char* token;
  } rows[] = {
      {"GNOME, control allowed", gnome, true, true, kPortalKeyboard | kPortalPointer, kMetadata, false, true, "t"},
      {"GNOME, view only", gnome, false, false, 0, kMetadata, true, false, "t"},
      {"wlroots, control allowed", wlr, true, false, 0, kEmbedded, true, false, "t"},
      {"RemoteDesktop 1 keeps no permission", oldRemote, true, true, kPortalKeyboard | kPortalPointer, kMetadata, false,
       false, ""},
      {"no keyboard offered: a screen cast alone", pointerOnly, true, false, 0, kMetadata, true, false, "t"},
      {"ScreenCast 3: no cursor mode, nothing kept", oldCast, false, false, 0, 0, false, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TPortalPlan plan = PlanPortalSession(r.offer, r.wantInput, "t");
    EXPECT_EQ(plan.RemoteDesktop, r.remoteDesktop);
    EXPECT_EQ(plan.Devices, r.devices);
    EXPECT_EQ(plan.CursorMode, r.cursorMode);
    EXPECT_EQ(plan.CursorAsMetadata, r.cursorMode == kMetadata);
    EXPECT_EQ(plan.PersistInSources, r.persistInSources);
    EXPECT_EQ(plan.PersistInDevices, r.persistInDevices);
    EXPECT_EQ(plan.RestoreToken, r.token);
  }
}

// The keymap XKB's defaults name: XKB_DEFAULT_LAYOUT for as long as it lives.
struct Layout {
  explicit Layout(const char* layout) { ::setenv("XKB_DEFAULT_LAYOUT", layout, 1); }
  ~Layout() { ::unsetenv("XKB_DEFAULT_LAYOUT"); }
};

TEST(WaylandPortal, VirtualKeysBecomeTheKeysOfTheSessionsKeymap) {
  struct Row {
    const char* layout;
    uint16_t virtualKey;
    uint32_t evdev;
  } rows[] = {
      {"us", 'A', KEY_A},          {"us", 'Z', KEY_Z},           {"us", '1', KEY_1},
      {"us", 13, KEY_ENTER},       {"us", 16, KEY_LEFTSHIFT},    {"us", 162, KEY_LEFTCTRL},
      {"us", 37, KEY_LEFT},        {"us", 46, KEY_DELETE},       {"us", 112, KEY_F1},
      {"us", 91, KEY_LEFTMETA},    {"us", 186, KEY_SEMICOLON},   {"us", 0xFF, 0},
      // A German keyboard has its Z where a US one has Y: the symbol decides, not the place.
      {"de", 'Z', KEY_Y},          {"de", 'Y', KEY_Z},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.layout) + " " + std::to_string(r.virtualKey));
    Layout layout(r.layout);
    const TXkbKeymap keymap("");
    EXPECT_EQ(keymap.EvdevKeyForVirtualKey(r.virtualKey), r.evdev);
  }
  // A keymap the compositor sent that cannot be read: XKB's defaults instead.
  Layout us("us");
  EXPECT_EQ(TXkbKeymap("not a keymap").EvdevKeyForVirtualKey('Q'), uint32_t{KEY_Q});
}

TEST(WaylandPortal, MouseButtonsAreEvdevsButtons) {
  const std::pair<int, uint32_t> rows[] = {{1, BTN_LEFT}, {2, BTN_RIGHT}, {3, BTN_MIDDLE}, {0, 0}, {4, 0}, {-1, 0}};
  for (const auto& [button, code] : rows) EXPECT_EQ(EvdevButton(button), code) << button;
  EXPECT_EQ(EvdevButton(1), 0x110u);
}

// Before a session runs (or after it closed, between restarts) input is dropped, and the
// injector still says which keys and characters exist.
TEST(WaylandPortal, WithoutARunningSessionInputIsDroppedNotSent) {
  std::vector<std::string> log;
  auto link = std::make_shared<TPortalInputLink>([&](const std::string& l) { log.push_back(l); });
  EXPECT_EQ(link->Devices(), 0u);
  EXPECT_FALSE(link->PointerMotionAbsolute(10, 10));
  EXPECT_FALSE(link->PointerButton(BTN_LEFT, true));
  EXPECT_FALSE(link->KeyboardKeycode(KEY_A, true));
  EXPECT_FALSE(link->KeyboardKeysym('a', true));
  Layout us("us");
  TPortalInput input(link, std::make_unique<TXkbKeymap>(""));
  input.MouseMove(-5, 20);
  input.MouseButton(1, true);
  input.MouseWheel(3);
  EXPECT_TRUE(input.Key('A', true));
  EXPECT_FALSE(input.Key(0xFF, true));
  EXPECT_TRUE(input.TypeChar(U'ż'));  // no key on a US keyboard: its symbol
  EXPECT_FALSE(input.TypeChar(U'\n'));
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zorvex
