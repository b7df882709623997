// The X11 injector against a real X server (Xvfb with a Polish keyboard), xev reporting
// what reaches a window: a character comes as itself whatever modifiers a viewer holds
// meanwhile (a Windows viewer sends AltGr as Ctrl and Alt, then the character).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "VirtualKeys.h"
#include "WatchProcess.h"
#include "X11Input.h"
#include "XvfbProcess.h"

namespace zorvex {
namespace {

// xev runs on when its input ends: SIGTERM ends it.
struct Xev : testing::WatchProcess {
  using WatchProcess::WatchProcess;
  ~Xev() { Signal(SIGTERM); }
};

// The key press line ("state 0x80, keycode 38 (keysym 0x1b1, aogonek), ...") of the next
// press whose line contains what; "" when none comes.
std::string PressOf(testing::WatchProcess& xev, const std::string& what) {
  for (int i = 0; i < 20; ++i) {
    if (xev.WaitForLineContaining("KeyPress event").empty()) return "";
    xev.ReadLine();  // where: root window, time, position
    const std::string line = xev.ReadLine();
    if (line.find(what) != std::string::npos) return line;
  }
  return "";
}

TEST(X11Input, ACharacterComesWithoutTheModifiersTheViewerHolds) {
  testing::XvfbProcess x;
  ASSERT_TRUE(x.started());
  ASSERT_EQ(std::system(("setxkbmap -display " + x.display() + " -layout pl").c_str()), 0);
  Xev xev("/usr/bin/xev", {"-display", x.display(), "-geometry", "200x150+10+10"}, "");
  ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
  TX11Input input(x.display());
  input.MouseMove(50, 50);  // into xev's window, which has the focus under the pointer
  const struct {
    const char* what;
    std::vector<uint16_t> held;
    char32_t ch;
    const char* name;   // xev's name of its key symbol
    const char* press;  // xev's line of the character's key, from its state on
  } rows[] = {
      {"Ctrl and Alt held (AltGr from Windows)", {vk::kControl, vk::kMenu}, U'ą', "aogonek)",
       "state 0x80, keycode 38 (keysym 0x1b1, aogonek)"},
      {"AltGr held", {vk::kRightMenu}, U'ż', "zabovedot)", "state 0x80, keycode 52 (keysym 0x1bf, zabovedot)"},
      {"AltGr and Shift held", {vk::kRightMenu, vk::kShift}, U'Ś', "Sacute)",
       "state 0x81, keycode 39 (keysym 0x1a6, Sacute)"},
      {"Shift held, a small letter", {vk::kShift}, U'a', ", a)", "state 0x0, keycode 38 (keysym 0x61, a)"},
      {"Ctrl held, a letter no key makes", {vk::kControl}, U'ê', "(keysym 0xea, ecircumflex)", "state 0x0, keycode "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (uint16_t k : r.held) ASSERT_TRUE(input.Key(k, true));
    ASSERT_TRUE(input.TypeChar(r.ch));
    for (uint16_t k : r.held) input.Key(k, false);
    const std::string line = PressOf(xev, r.name);
    EXPECT_NE(line.find(r.press), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace zorvex
