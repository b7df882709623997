// The keyboard layout through libxkbcommon (real layouts by name, and a real X server's
// keyboard under Xvfb) and the cursor theme through libXcursor (a theme written by
// libXcursor itself into a test folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TempDir.h"
#include "TestProcess.h"
#include "XcursorCursors.h"
#include "XkbKeyboardLayout.h"
// Last: X11's macros would clash with the names above.
#include <X11/Xcursor/Xcursor.h>
#undef None

namespace zorvex {
namespace {

TEST(XkbKeyboardLayout, KeysForCharactersOfRealLayouts) {
  constexpr int S = kKeyShift, AltGr = kKeyCtrl | kKeyAlt;
  struct Row {
    const char* layout;
    uint8_t ch;
    int key;
  } rows[] = {
      {"us", 'a', 'A'},          {"us", 'A', 'A' | S},     {"us", '1', '1'},          {"us", '!', '1' | S},
      {"us", ';', 0xBA},         {"us", ':', 0xBA | S},    {"us", '/', 0xBF},         {"us", 0xB9, -1},
      {"pl", 0xB9, 'A' | AltGr},  // ą
      {"pl", 0xA5, 'A' | S | AltGr},  // Ą
      {"pl", 0xB3, 'L' | AltGr},  // ł
      {"de", 'z', 'Z'},          {"de", 'y', 'Y'},          {"de", '@', 'Q' | AltGr},  {"de", 0xF6, 0xBA},  // ö
      {"fr", 'a', 'A'},          {"fr", 'q', 'Q'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.layout) + " " + std::to_string(r.ch));
    auto l = TXkbKeyboardLayout::FromNames(r.layout);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->KeyForChar(r.ch), r.key);
    EXPECT_FALSE(l->CapsLockOn());
  }
  EXPECT_EQ(TXkbKeyboardLayout::FromNames("no-such-layout"), nullptr);
}

// What code page 1250 cannot say: the dead keys (and what they compose), the characters
// it lacks.
TEST(XkbKeyboardLayout, DeadKeysAndCharactersBeyondTheCodePageOfRealLayouts) {
  constexpr int S = kKeyShift, AltGr = kKeyCtrl | kKeyAlt;
  struct Row {
    const char* layout;
    uint16_t key;
    int modifiers;
    char32_t dead, wide;
  } rows[] = {
      {"fr", 0xDB, 0, U'^', 0},          // the key right of P
      {"fr", 0xDB, S, U'\u00A8', 0},     // ¨
      {"fr", '7', 0, 0, U'\u00E8'},      // è
      {"fr", 'E', 0, 0, 0},              // e is in the code page
      {"de", 0xBB, 0, U'\u00B4', 0},     // ´ left of Backspace
      {"de", 0xBB, S, U'`', 0},
      {"de", 0xC0, 0, U'^', 0},          // ^ left of 1
      {"pl", 'A', AltGr, 0, 0},          // ą is in the code page
      {"us", 0xDB, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.layout) + " " + std::to_string(r.key) + " " + std::to_string(r.modifiers));
    auto l = TXkbKeyboardLayout::FromNames(r.layout);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->DeadKeyFor(r.key, r.modifiers), r.dead);
    EXPECT_EQ(l->WideCharFor(r.key, r.modifiers), r.wide);
  }
  auto fr = TXkbKeyboardLayout::FromNames("fr");
  EXPECT_EQ(fr->Compose(U'^', U'e'), U'\u00EA');        // ê
  EXPECT_EQ(fr->Compose(U'^', U'E'), U'\u00CA');        // Ê
  EXPECT_EQ(fr->Compose(U'\u00A8', U'u'), U'\u00FC');   // ü
  EXPECT_EQ(fr->Compose(U'\u00B4', U'a'), U'\u00E1');   // á
  EXPECT_EQ(fr->Compose(U'^', U'^'), U'^');
  EXPECT_EQ(fr->Compose(U'^', U'q'), 0U);
  EXPECT_EQ(fr->Compose(U'a', U'e'), 0U);  // not an accent
}

TEST(XkbKeyboardLayout, ReadsTheKeyboardOfARealXServer) {
  // Xvfb picks a free display and says which.
  testing::TestProcess xvfb({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.started());
  const std::string number = xvfb.ReadLine(std::chrono::seconds(20));
  ASSERT_FALSE(number.empty());
  auto l = TXkbKeyboardLayout::FromDisplay(":" + number);
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->CapsLockOn());
  EXPECT_EQ(l->KeyForChar('q'), 'Q');
  EXPECT_EQ(l->KeyForChar('Q'), 'Q' | kKeyShift);
  EXPECT_EQ(TXkbKeyboardLayout::FromDisplay(":" + number + "9"), nullptr);  // no such display
}

TEST(XcursorCursors, ShapesComeFromTheThemeElseFromTheBuiltInPictures) {
  testing::TempDir dir;
  // libXcursor reads its search path once per process: set it before the first use.
  ::setenv("XCURSOR_PATH", dir.path().c_str(), 1);
  std::filesystem::create_directories(dir / "testtheme/cursors");
  XcursorImage* img = XcursorImageCreate(4, 3);
  for (int i = 0; i < 12; ++i) img->pixels[i] = i == 0 ? 0xFF112233u : 0;
  img->xhot = 1;
  img->yhot = 2;
  img->size = 24;
  XcursorImages* images = XcursorImagesCreate(1);
  images->images[0] = img;
  images->nimage = 1;
  ASSERT_TRUE(XcursorFilenameSaveImages((dir / "testtheme/cursors/hand2").c_str(), images));
  XcursorImagesDestroy(images);

  TXcursorCursors cursors("testtheme", 24);
  EXPECT_TRUE(cursors.FromTheme(TStdCursor::HandPoint));
  auto hand = cursors.Shape(TStdCursor::HandPoint);
  ASSERT_TRUE(hand.has_value());
  EXPECT_EQ((std::vector<int>{hand->HotX, hand->HotY, hand->Image->Width(), hand->Image->Height()}),
            (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(hand->Image->PixelRgb(0, 0), 0x112233u);
  EXPECT_EQ(hand->Mask->PixelRgb(0, 0), 0u);         // the cursor's own pixel
  EXPECT_EQ(hand->Mask->PixelRgb(1, 0), 0xFFFFFFu);  // the screen shows through
  // A shape is read once and handed out as copies: hosts name it with many updates.
  std::filesystem::remove(dir / "testtheme/cursors/hand2");
  hand->Image->Bits()[0] ^= 0xFF;
  auto again = cursors.Shape(TStdCursor::HandPoint);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Image->PixelRgb(0, 0), 0x112233u);
  EXPECT_FALSE(cursors.FromTheme(TStdCursor::Cross));
  EXPECT_FALSE(cursors.Shape(TStdCursor::None).has_value());
  // Every other shape has a picture, from the theme or built in.
  for (int c = 0; c < kStdCursorCount; ++c) {
    if (c == static_cast<int>(TStdCursor::None)) continue;
    SCOPED_TRACE(c);
    auto s = cursors.Shape(static_cast<TStdCursor>(c));
    ASSERT_TRUE(s.has_value());
    ASSERT_NE(s->Image, nullptr);
    ASSERT_NE(s->Mask, nullptr);
    EXPECT_EQ(s->Image->Width(), s->Mask->Width());
    EXPECT_EQ(s->Image->Height(), s->Mask->Height());
    EXPECT_LT(s->HotX, s->Image->Width());
    EXPECT_LT(s->HotY, s->Image->Height());
  }
}

}  // namespace
}  // namespace zorvex
