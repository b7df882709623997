/*
 * Builds, from an XKB keymap taken from an X display or compiled from rule names, the tables that
 * answer which Windows virtual key with which modifier flags makes a character. Build walks every
 * key of the current layout group and every level of each key. It fills FKeys for characters in
 * the ANSI code page, FWide for characters outside it and FDead for dead keys. Refresh reads Caps
 * Lock and the effective group from the X server and marks the tables stale when the group
 * changes, so lookups rebuild them lazily. Compose feeds a dead key and a second keysym through
 * the locale's compose table.
 */
#include "XkbKeyboardLayout.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <bit>
#include <cstdlib>

#include "rtcConv.h"

namespace zorvex {

namespace {

// Windows virtual keys by Linux input key code (X key code - 8), US places.
int VirtualKeyOfInputCode(unsigned code) {
  // Digits and letters sit at consecutive Linux codes that start at kRowStart, and their virtual
  // keys are the characters themselves. For example, code 17 is index 1 of row 1, which gives 'W'
  // (0x57).
  static const char* const kRows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const unsigned kRowStart[] = {2, 16, 30, 44};
  for (int r = 0; r < 4; ++r) {
    const std::string_view row = kRows[r];
    if (code >= kRowStart[r] && code < kRowStart[r] + row.size()) return row[code - kRowStart[r]];
  }
  // The uncommented cases 71..83 are the keypad keys, and 71..82 map to the keypad digit keys
  // 0x60..0x69. Code 54 is the right Shift, which shares 0x10 with the left one.
  switch (code) {
    case 1: return 0x1B;    // Escape
    case 12: return 0xBD;   // - _
    case 13: return 0xBB;   // = +
    case 14: return 0x08;   // Backspace
    case 15: return 0x09;   // Tab
    case 26: return 0xDB;   // [ {
    case 27: return 0xDD;   // ] }
    case 28: return 0x0D;   // Enter
    case 29: return 0x11;   // Ctrl
    case 39: return 0xBA;   // ; :
    case 40: return 0xDE;   // ' "
    case 41: return 0xC0;   // ` ~
    case 42: return 0x10;   // Shift
    case 43: return 0xDC;   // \ |
    case 51: return 0xBC;   // , <
    case 52: return 0xBE;   // . >
    case 53: return 0xBF;   // / ?
    case 54: return 0x10;
    case 55: return 0x6A;   // keypad *
    case 56: return 0x12;   // Alt
    case 57: return 0x20;   // Space
    case 58: return 0x14;   // Caps Lock
    case 69: return 0x90;   // Num Lock
    case 71: return 0x67;
    case 72: return 0x68;
    case 73: return 0x69;
    case 74: return 0x6D;   // keypad -
    case 75: return 0x64;
    case 76: return 0x65;
    case 77: return 0x66;
    case 78: return 0x6B;   // keypad +
    case 79: return 0x61;
    case 80: return 0x62;
    case 81: return 0x63;
    case 82: return 0x60;
    case 83: return 0x6E;   // keypad .
    case 86: return 0xE2;   // the key beside left Shift
    case 96: return 0x0D;   // keypad Enter
    case 98: return 0x6F;   // keypad /
    default: break;
  }
  // For example, code 61 gives 0x70 + 2 = 0x72, which is F3.
  if (code >= 59 && code <= 68) return 0x70 + static_cast<int>(code - 59);  // F1..F10
  if (code == 87 || code == 88) return 0x7A + static_cast<int>(code - 87);  // F11, F12
  // A result of 0 makes Build skip the key.
  return 0;
}

// Dead keys and the spacing characters that stand for their accents.
struct TDeadKey {
  xkb_keysym_t sym;
  char32_t accent;
};
// Searched in both directions: by keysym for Build, and by accent for Compose.
constexpr TDeadKey kDeadKeys[] = {
    {XKB_KEY_dead_grave, U'`'},         {XKB_KEY_dead_acute, U'\u00B4'},     {XKB_KEY_dead_circumflex, U'^'},
    {XKB_KEY_dead_tilde, U'~'},         {XKB_KEY_dead_macron, U'\u00AF'},    {XKB_KEY_dead_breve, U'\u02D8'},
    {XKB_KEY_dead_abovedot, U'\u02D9'}, {XKB_KEY_dead_diaeresis, U'\u00A8'}, {XKB_KEY_dead_abovering, U'\u02DA'},
    {XKB_KEY_dead_doubleacute, U'\u02DD'}, {XKB_KEY_dead_caron, U'\u02C7'}, {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_ogonek, U'\u02DB'},
};

char32_t AccentOfDeadKey(xkb_keysym_t sym) {
  for (const TDeadKey& d : kDeadKeys)
    if (d.sym == sym) return d.accent;
  // A result of 0 tells Build that the symbol is not a dead key.
  return 0;
}

xkb_keysym_t DeadKeyOfAccent(char32_t accent) {
  for (const TDeadKey& d : kDeadKeys)
    if (d.accent == accent) return d.sym;
  return XKB_KEY_NoSymbol;
}

// The one character of a UTF-8 text; 0 for none or more.
char32_t OneCharacter(const char* s) {
  // The lead byte gives the count of continuation bytes, and each continuation adds 6 bits. For
  // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  char32_t c = 0;
  int more = 0;
  if (u[0] < 0x80) c = u[0];
  else if ((u[0] & 0xE0) == 0xC0) c = u[0] & 0x1F, more = 1;
  else if ((u[0] & 0xF0) == 0xE0) c = u[0] & 0x0F, more = 2;
  else if ((u[0] & 0xF8) == 0xF0) c = u[0] & 0x07, more = 3;
  else return 0;
  for (int i = 1; i <= more; ++i) {
    // A byte that is not a continuation, the terminating 0 included, gives 0. A truncated sequence
    // therefore ends here.
    if ((u[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (u[i] & 0x3F);
  }
  // The byte after the sequence must be the terminator, so a text of two characters gives 0.
  return u[more + 1] == 0 ? c : 0;
}

}  // namespace

TXkbKeyboardLayout::~TXkbKeyboardLayout() {
  // Releases objects in the reverse order of their creation. Each is checked for null, which also
  // covers a factory that failed partway.
  if (FCompose) xkb_compose_table_unref(FCompose);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  if (FContext) xkb_context_unref(FContext);
  if (FConnection) xcb_disconnect(FConnection);
}

// X key codes are Linux input codes plus 8, so codes below 8 have no key.
int TXkbKeyboardLayout::VirtualKeyAt(unsigned keycode) { return keycode < 8 ? 0 : VirtualKeyOfInputCode(keycode - 8); }

std::unique_ptr<TXkbKeyboardLayout> TXkbKeyboardLayout::FromNames(const std::string& layout, const std::string& variant,
                                                                  const std::string& model, const std::string& options) {
  std::unique_ptr<TXkbKeyboardLayout> l(new TXkbKeyboardLayout);
  l->FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // Every failed step returns nullptr. The destructor of l then frees whatever was already
  // created.
  if (!l->FContext) return nullptr;
  // An empty string becomes null, so libxkbcommon uses its default for that part. The rules field
  // is always left null.
  auto name = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  const xkb_rule_names names{nullptr, name(model), name(layout), name(variant), name(options)};
  l->FKeymap = xkb_keymap_new_from_names(l->FContext, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!l->FKeymap) return nullptr;
  return l;
}

std::unique_ptr<TXkbKeyboardLayout> TXkbKeyboardLayout::FromDisplay(const std::string& display) {
  std::unique_ptr<TXkbKeyboardLayout> l(new TXkbKeyboardLayout);
  // An empty display name passes null, and xcb then connects to the display named by DISPLAY.
  l->FConnection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (!l->FConnection || xcb_connection_has_error(l->FConnection)) return nullptr;
  // The XKB extension must be set up on the connection before the device and its keymap can be
  // queried.
  if (!xkb_x11_setup_xkb_extension(l->FConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return nullptr;
  l->FDevice = xkb_x11_get_core_keyboard_device_id(l->FConnection);
  if (l->FDevice < 0) return nullptr;
  l->FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!l->FContext) return nullptr;
  l->FKeymap = xkb_x11_keymap_new_from_device(l->FContext, l->FConnection, l->FDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!l->FKeymap) return nullptr;
  return l;
}

void TXkbKeyboardLayout::Refresh() {
  // A layout built from names has no connection, so Caps Lock and the group keep their last
  // values.
  if (!FConnection) return;
  // A new state is queried from the server on each call and released at once.
  xkb_state* state = xkb_x11_state_new_from_device(FKeymap, FConnection, FDevice);
  if (!state) return;
  FCapsLock = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
  const unsigned group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
  xkb_state_unref(state);
  // Only a change of group makes the tables stale. Caps Lock does not, because Build skips any
  // mask with Lock in it.
  if (group != FGroup) FBuilt = false;
  FGroup = group;
}

bool TXkbKeyboardLayout::CapsLockOn() {
  Refresh();
  return FCapsLock;
}

void TXkbKeyboardLayout::Build(unsigned group) {
  // -1 marks code-page characters that no key makes.
  FKeys.fill(-1);
  FWide.clear();
  FDead.clear();
  std::array<int, 256> cost;  // modifier count of the key kept for each character
  // Starts above any real flag count, so the first key found for a character always gets in.
  cost.fill(99);
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(FKeymap, XKB_MOD_NAME_SHIFT);
  const xkb_mod_index_t ctrl = xkb_keymap_mod_get_index(FKeymap, XKB_MOD_NAME_CTRL);
  const xkb_mod_index_t alt = xkb_keymap_mod_get_index(FKeymap, XKB_MOD_NAME_ALT);
  const xkb_mod_index_t altGr = xkb_keymap_mod_get_index(FKeymap, "Mod5");
  // A modifier the keymap lacks contributes no bit.
  auto bit = [](xkb_mod_index_t i) -> xkb_mod_mask_t { return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << i; };
  const xkb_keycode_t first = xkb_keymap_min_keycode(FKeymap), last = xkb_keymap_max_keycode(FKeymap);
  for (xkb_keycode_t kc = first; kc <= last; ++kc) {
    int vk = VirtualKeyAt(kc);
    if (!vk) continue;
    // Skips keys that have no layout for this group.
    if (group >= xkb_keymap_num_layouts_for_key(FKeymap, kc)) continue;
    // A letter key takes the virtual key of the letter it makes (AZERTY's A is VK_A).
    const xkb_keysym_t* base = nullptr;
    // Level 0 decides a letter key's virtual key. For example, on AZERTY the key in Q's US place
    // makes 'a', so it becomes VK 'A'.
    if (xkb_keymap_key_get_syms_by_level(FKeymap, kc, group, 0, &base) == 1) {
      const uint32_t c = xkb_keysym_to_utf32(base[0]);
      if (c >= 'a' && c <= 'z') vk = static_cast<int>(c - 'a' + 'A');
    }
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(FKeymap, kc, group);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      // Levels with no keysym or with several keysyms are skipped.
      if (xkb_keymap_key_get_syms_by_level(FKeymap, kc, group, level, &syms) != 1) continue;
      const uint32_t u = xkb_keysym_to_utf32(syms[0]);
      const char32_t accent = AccentOfDeadKey(syms[0]);
      // Keeps dead keys, and characters from 32 to 0xFFFF, which fit in one UTF-16 unit. Control
      // characters and characters beyond that range are dropped.
      if (!accent && (u < 32 || u > 0xFFFF)) continue;
      const std::string ansi = accent ? std::string() : WideToAnsi(std::u16string(1, static_cast<char16_t>(u)));
      // A single '?' that came from any character other than '?' counts as outside the code page.
      const bool inCodePage = ansi.size() == 1 && (ansi[0] != '?' || u == '?');
      const uint8_t ch = inCodePage ? static_cast<uint8_t>(ansi[0]) : 0;
      // The modifier sets that select this level, without Caps Lock or Num Lock; for the
      // code page's table the simplest.
      xkb_mod_mask_t masks[16];
      const size_t n = xkb_keymap_key_get_mods_for_level(FKeymap, kc, group, level, masks, 16);
      for (size_t i = 0; i < n; ++i) {
        const xkb_mod_mask_t m = masks[i];
        // Skips masks that use any modifier other than Shift, Ctrl, Alt and Mod5, such as Lock or
        // Mod2.
        if (m & ~(bit(shift) | bit(ctrl) | bit(alt) | bit(altGr))) continue;
        int flags = (m & bit(shift)) ? kKeyShift : 0;
        if (m & bit(ctrl)) flags |= kKeyCtrl;
        if (m & bit(alt)) flags |= kKeyAlt;
        // Mod5 becomes both Ctrl and Alt, as AltGr does on Windows.
        if (m & bit(altGr)) flags |= kKeyCtrl | kKeyAlt;  // AltGr is Ctrl+Alt on Windows
        if (accent) {
          // emplace keeps the first entry when a key and flags pair repeats.
          FDead.emplace(vk | flags, accent);
          continue;
        }
        if (!inCodePage) {
          FWide.emplace(vk | flags, static_cast<char32_t>(u));
          continue;
        }
        // The key with the fewest modifier flags wins, and on a tie the earlier key code stays.
        // For example, a character made both by Shift (1 flag) and by AltGr (Ctrl+Alt, 2 flags) is
        // kept with Shift.
        const int c = std::popcount(static_cast<unsigned>(flags));
        if (c < cost[ch]) {
          cost[ch] = c;
          FKeys[ch] = vk | flags;
        }
      }
    }
  }
  FBuilt = true;
}

int TXkbKeyboardLayout::KeyForChar(uint8_t ch) {
  // Does not call Refresh, so it uses the group read last.
  if (!FBuilt) Build(FGroup);
  return FKeys[ch];
}

}  // namespace zorvex

namespace zorvex {

char32_t TXkbKeyboardLayout::WideCharFor(uint16_t key, int modifiers) {
  // Refresh comes first, so a changed group rebuilds the tables before the lookup.
  Refresh();
  if (!FBuilt) Build(FGroup);
  // Forms the lookup key the same way Build stores it: the virtual key OR'ed with the flags.
  const auto it = FWide.find(key | modifiers);
  return it == FWide.end() ? 0 : it->second;
}

char32_t TXkbKeyboardLayout::DeadKeyFor(uint16_t key, int modifiers) {
  Refresh();
  if (!FBuilt) Build(FGroup);
  const auto it = FDead.find(key | modifiers);
  return it == FDead.end() ? 0 : it->second;
}

char32_t TXkbKeyboardLayout::Compose(char32_t accent, char32_t ch) {
  const xkb_keysym_t dead = DeadKeyOfAccent(accent);
  // When ch is itself the accent of a dead key, its dead keysym is fed instead, as with the same
  // accent typed twice. Otherwise the character's own keysym is fed.
  const xkb_keysym_t second = AccentOfDeadKey(DeadKeyOfAccent(ch)) ? DeadKeyOfAccent(ch) : xkb_utf32_to_keysym(ch);
  // An accent with no dead key, or a character with no keysym, gives 0.
  if (dead == XKB_KEY_NoSymbol || second == XKB_KEY_NoSymbol) return 0;
  // The table is loaded only once, and a failed load is not retried.
  if (!FComposeTried) {
    FComposeTried = true;
    // The compose table goes by the locale's character set: a UTF-8 one knows every
    // character, the C locale's only Latin-1.
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
      if (const char* v = std::getenv(name); v && *v) {
        locale = v;
        break;
      }
    const std::string upper = UpperCaseAscii(locale);
    // For example, LANG="pl_PL" contains no UTF-8, so "en_US.UTF-8" is used; "pl_PL.utf8" becomes
    // "PL_PL.UTF8" and is kept.
    if (upper.find("UTF-8") == std::string::npos && upper.find("UTF8") == std::string::npos) locale = "en_US.UTF-8";
    FCompose = xkb_compose_table_new_from_locale(FContext, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // If the locale's own table fails, the UTF-8 US table is tried once.
    if (!FCompose && locale != "en_US.UTF-8")
      FCompose = xkb_compose_table_new_from_locale(FContext, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  if (!FCompose) return 0;
  // A fresh state on each call keeps one sequence from carrying into the next.
  xkb_compose_state* state = xkb_compose_state_new(FCompose, XKB_COMPOSE_STATE_NO_FLAGS);
  if (!state) return 0;
  char32_t result = 0;
  xkb_compose_state_feed(state, dead);
  xkb_compose_state_feed(state, second);
  // Only a finished composition counts. A sequence still composing, or cancelled, gives 0.
  if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED) {
    char text[16] = {};
    // OneCharacter turns any result longer than one character into 0.
    if (xkb_compose_state_get_utf8(state, text, sizeof text) > 0) result = OneCharacter(text);
  }
  xkb_compose_state_unref(state);
  return result;
}

}  // namespace zorvex
