#include "X11Input.h"


#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "X11Capture.h"
#include "X11Display.h"
#include "rtcTypes.h"

// Last: the X headers' macros (None, Status, ...) would clash with the names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace zorvex {

unsigned long TX11Input::KeySymForVirtualKey(uint16_t vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 12: return XK_KP_Begin;
    case 13: return XK_Return;
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 19: return XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 44: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 91: return XK_Super_L;
    case 92: return XK_Super_R;
    case 93: return XK_Menu;
    case 106: return XK_KP_Multiply;
    case 107: return XK_KP_Add;
    case 109: return XK_KP_Subtract;
    case 110: return XK_KP_Decimal;
    case 111: return XK_KP_Divide;
    case 144: return XK_Num_Lock;
    case 145: return XK_Scroll_Lock;
    case 160: return XK_Shift_L;
    case 161: return XK_Shift_R;
    case 162: return XK_Control_L;
    case 163: return XK_Control_R;
    case 164: return XK_Alt_L;
    case 165: return XK_ISO_Level3_Shift;  // AltGr
    case 186: return XK_semicolon;
    case 187: return XK_equal;
    case 188: return XK_comma;
    case 189: return XK_minus;
    case 190: return XK_period;
    case 191: return XK_slash;
    case 192: return XK_grave;
    case 219: return XK_bracketleft;
    case 220: return XK_backslash;
    case 221: return XK_bracketright;
    case 222: return XK_apostrophe;
    case 226: return XK_less;
    default: return 0;
  }
}

struct TX11Input::TImpl {
  Display* dpy = nullptr;
  // Key codes without symbols, lent to characters no key makes, with the symbol each has
  // now. A lent code keeps its symbol until the code is lent again (in turn, the oldest
  // first): a program reads the symbol when it handles the press, maybe after the tap.
  std::vector<std::pair<KeyCode, KeySym>> spares;
  bool sparesFound = false;
  size_t nextSpare = 0;
  static constexpr size_t kMaxSpares = 16;
  ~TImpl() {
    if (!dpy) return;
    // The lent codes get their emptiness back.
    KeySym none[2] = {NoSymbol, NoSymbol};
    for (const auto& [code, sym] : spares)
      if (sym != NoSymbol) XChangeKeyboardMapping(dpy, code, 2, none, 1);
    XCloseDisplay(dpy);
  }
  void FindSpares() {
    sparesFound = true;
    int minCode = 0, maxCode = 0, per = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
    if (!map) return;
    for (int code = maxCode; code >= minCode && spares.size() < kMaxSpares; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(code - minCode) * per + i] == NoSymbol;
      if (empty) spares.emplace_back(static_cast<KeyCode>(code), NoSymbol);
    }
    XFree(map);
  }
  // A key code that makes sym: one lent to it already, else the next spare; 0 when the
  // display has none.
  KeyCode SpareFor(KeySym sym) {
    if (!sparesFound) FindSpares();
    for (const auto& [code, has] : spares)
      if (has == sym) return code;
    if (spares.empty()) return 0;
    auto& [code, has] = spares[nextSpare];
    nextSpare = (nextSpare + 1) % spares.size();
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(dpy, code, 2, syms, 1);
    XSync(dpy, False);
    has = sym;
    return code;
  }
  void Flush() { XFlush(dpy); }
  void Tap(KeyCode kc) {
    XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
    XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
  }
  // The modifier keys down now (those of Shift, Lock excepted, Control and Mod1..Mod5):
  // a character is typed without them, as the viewer's layout made it with them (AltGr
  // sent as Ctrl and Alt, Shift held for a capital) and the character says it all.
  std::vector<KeyCode> ModifiersDown() {
    std::vector<KeyCode> down;
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (!map) return down;
    for (int mod = 0; mod < 8; ++mod) {
      if (mod == LockMapIndex) continue;
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
        if (kc && (keys[kc / 8] & (1 << (kc % 8))) && std::find(down.begin(), down.end(), kc) == down.end())
          down.push_back(kc);
      }
    }
    XFreeModifiermap(map);
    return down;
  }
  // Taps kc with exactly the modifier keys in need held; those held before are let go of
  // for the tap and held again after it.
  void TapWith(KeyCode kc, const std::vector<KeyCode>& need) {
    const std::vector<KeyCode> held = ModifiersDown();
    auto has = [](const std::vector<KeyCode>& v, KeyCode k) { return std::find(v.begin(), v.end(), k) != v.end(); };
    for (KeyCode k : held)
      if (!has(need, k)) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    for (KeyCode k : need)
      if (!has(held, k)) XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    Tap(kc);
    for (KeyCode k : need)
      if (!has(held, k)) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    for (KeyCode k : held)
      if (!has(need, k)) XTestFakeKeyEvent(dpy, k, True, CurrentTime);
  }
};

TX11Input::TX11Input(const std::string& display) : F(std::make_unique<TImpl>()) {
  F->dpy = OpenX11Display(display, "for input");
  const std::string name = X11DisplayName(display);
  int event, error, major, minor;
  if (!XTestQueryExtension(F->dpy, &event, &error, &major, &minor))
    throw Exception("The X display \"" + name + "\" lacks the XTEST extension: no remote control.");
}

TX11Input::~TX11Input() = default;

void TX11Input::MouseMove(int x, int y) {
  XTestFakeMotionEvent(F->dpy, DefaultScreen(F->dpy), x, y, CurrentTime);
  F->Flush();
}

void TX11Input::MouseButton(int button, bool down) {
  static const unsigned kX[] = {0, 1, 3, 2};  // left, right, middle
  if (button < 1 || button > 3) return;
  XTestFakeButtonEvent(F->dpy, kX[button], down ? True : False, CurrentTime);
  F->Flush();
}

void TX11Input::MouseWheel(int notches) {
  const unsigned button = notches > 0 ? 4 : 5;
  for (int i = 0; i < std::min(std::abs(notches), 50); ++i) {
    XTestFakeButtonEvent(F->dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(F->dpy, button, False, CurrentTime);
  }
  F->Flush();
}

bool TX11Input::Key(uint16_t virtualKey, bool down) {
  const KeySym sym = KeySymForVirtualKey(virtualKey);
  if (!sym) return false;
  const KeyCode kc = XKeysymToKeycode(F->dpy, sym);
  if (!kc) return false;
  XTestFakeKeyEvent(F->dpy, kc, down ? True : False, CurrentTime);
  F->Flush();
  return true;
}

bool TX11Input::TypeChar(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0x10FFFF) return false;
  // The keymap's own symbol (ą is aogonek, not U0105), which its keys carry.
  const KeySym sym = xkb_utf32_to_keysym(static_cast<uint32_t>(ch));
  if (sym == NoSymbol) return false;
  Display* d = F->dpy;
  KeyCode kc = XKeysymToKeycode(d, sym);
  if (kc) {
    // The level that makes it in the first group: plain, Shift, AltGr, AltGr and Shift.
    for (int level = 0; level < 4; ++level) {
      if (XkbKeycodeToKeysym(d, kc, 0, level) != sym) continue;
      const KeyCode shift = (level & 1) ? XKeysymToKeycode(d, XK_Shift_L) : 0;
      const KeyCode altgr = (level & 2) ? XKeysymToKeycode(d, XK_ISO_Level3_Shift) : 0;
      if ((level & 1 && !shift) || (level & 2 && !altgr)) break;
      std::vector<KeyCode> need;
      if (shift) need.push_back(shift);
      if (altgr) need.push_back(altgr);
      F->TapWith(kc, need);
      F->Flush();
      return true;
    }
  }
  // No key makes it: a key code without symbols, lent to it.
  const KeyCode spare = F->SpareFor(sym);
  if (!spare) return false;
  F->TapWith(spare, {});
  XSync(d, False);
  return true;
}

}  // namespace zorvex
