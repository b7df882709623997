/*
 * Maps a Qt key code plus modifiers to a 16-bit virtual key, 0 when none is known. With the keypad
 * modifier KeypadKey is tried first; letters and digits pass through as their own codes, F1 to F24
 * count up from 0x70, and everything else is found by binary search in kKeys, whose order a
 * static_assert checks at compile time.
 */
#include "QtKeys.h"

#include <algorithm>
#include <array>

namespace zorvex {

namespace {

// One row of kKeys; several Qt keys share a vk, e.g. Key_Colon and Key_Semicolon both give 0xBA,
// and Key_Exclam gives '1' just as Key_1 does.
struct TKeyPair {
  int qt;
  uint16_t vk;
};

// Sorted by Qt key code.
constexpr TKeyPair kKeys[] = {
    {Qt::Key_Space, 0x20},      {Qt::Key_Exclam, '1'},
    {Qt::Key_QuoteDbl, 0xDE},   {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},      {Qt::Key_Percent, '5'},
    {Qt::Key_Ampersand, '7'},   {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_ParenLeft, '9'},   {Qt::Key_ParenRight, '0'},
    {Qt::Key_Asterisk, '8'},    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},      {Qt::Key_Minus, 0xBD},
    {Qt::Key_Period, 0xBE},     {Qt::Key_Slash, 0xBF},
    {Qt::Key_Colon, 0xBA},      {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Less, 0xBC},       {Qt::Key_Equal, 0xBB},
    {Qt::Key_Greater, 0xBE},    {Qt::Key_Question, 0xBF},
    {Qt::Key_At, '2'},          {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},  {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Underscore, 0xBD},
    {Qt::Key_QuoteLeft, 0xC0},  {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Bar, 0xDC},        {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_Escape, 0x1B},
    {Qt::Key_Tab, 0x09},        {Qt::Key_Backtab, 0x09},
    {Qt::Key_Backspace, 0x08},  {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},      {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},     {Qt::Key_Pause, 0x13},
    {Qt::Key_Print, 0x2C},      {Qt::Key_SysReq, 0x2C},
    {Qt::Key_Clear, 0x0C},      {Qt::Key_Home, 0x24},
    {Qt::Key_End, 0x23},        {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},         {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},       {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},   {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},    {Qt::Key_Meta, 0x5B},
    {Qt::Key_Alt, 0x12},        {Qt::Key_CapsLock, 0x14},
    {Qt::Key_NumLock, 0x90},    {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Super_L, 0x5B},    {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},       {Qt::Key_Help, 0x2F},
    {Qt::Key_AltGr, 0xA5},      {Qt::Key_Mode_switch, 0xA5},
    {Qt::Key_Select, 0x29},
    {Qt::Key_Execute, 0x2B},    {Qt::Key_Sleep, 0x5F},
};

// The keypad's own keys.
uint16_t KeypadKey(int key) {
  // Key_0 to Key_9 are consecutive, so keypad 5 gives 0x60 + 5 = 0x65.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>(0x60 + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Asterisk:
      return 0x6A;
    case Qt::Key_Plus:
      return 0x6B;
    case Qt::Key_Minus:
      return 0x6D;
    case Qt::Key_Period:
    case Qt::Key_Comma:
      return 0x6E;  // the decimal key, whatever it writes
    case Qt::Key_Slash:
      return 0x6F;
    default:
      // 0 sends the caller on to the ordinary mapping, so keypad Enter still gives 0x0D from
      // kKeys.
      return 0;
  }
}

}  // namespace

uint16_t VirtualKeyOfQtKey(int key, Qt::KeyboardModifiers modifiers) {
  static_assert(std::is_sorted(std::begin(kKeys), std::end(kKeys),
                               [](const TKeyPair& a, const TKeyPair& b) { return a.qt < b.qt; }));
  // Tried first so keypad keys get their own codes instead of the main keyboard's, e.g. keypad '*'
  // gives 0x6A, not '8'.
  if (modifiers & Qt::KeypadModifier)
    if (const uint16_t k = KeypadKey(key)) return k;
  // Qt's codes for A to Z and 0 to 9 equal their ASCII values, so Key_A returns 0x41.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<uint16_t>(key);
  // Key_F1 gives 0x70 and Key_F12 gives 0x70 + 11 = 0x7B.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return static_cast<uint16_t>(0x70 + (key - Qt::Key_F1));
  // lower_bound relies on the order the static_assert checks; the row it lands on is used only
  // when its code equals key, otherwise the result is 0.
  const auto* it = std::lower_bound(std::begin(kKeys), std::end(kKeys), key,
                                    [](const TKeyPair& p, int k) { return p.qt < k; });
  return it != std::end(kKeys) && it->qt == key ? it->vk : 0;
}

}  // namespace zorvex
