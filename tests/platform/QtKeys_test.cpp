// The table from Qt's key codes to the virtual keys the desktop module sends.
#include "QtKeys.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

// Each row pairs a Qt key code and the modifiers held with the virtual key VirtualKeyOfQtKey must
// return, and a 0 expectation means the function found nothing to map.
TEST(QtKeys, EveryKindOfKeyHasItsVirtualKey) {
  struct Row {
    int key;
    // The modifiers change the answer: with KeypadModifier, Key_7 gives 0x67, while Key_0 without
    // it gives '0'; Key_Home with KeypadModifier still gives 36.
    Qt::KeyboardModifiers modifiers;
    // A shifted symbol expects its unshifted key's code, so Key_Exclam with Shift gives '1' and
    // Key_Colon with Shift gives the same 0xBA as Key_Semicolon.
    uint16_t vk;
  } rows[] = {
      {Qt::Key_A, Qt::NoModifier, 'A'},
      {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
      {Qt::Key_0, Qt::NoModifier, '0'},
      {Qt::Key_Exclam, Qt::ShiftModifier, '1'},  // a shifted symbol is its key
      {Qt::Key_ParenRight, Qt::ShiftModifier, '0'},
      {Qt::Key_Colon, Qt::ShiftModifier, 0xBA},
      {Qt::Key_Semicolon, Qt::NoModifier, 0xBA},
      {Qt::Key_AsciiTilde, Qt::ShiftModifier, 0xC0},
      {Qt::Key_Bar, Qt::ShiftModifier, 0xDC},
      {Qt::Key_QuoteDbl, Qt::ShiftModifier, 0xDE},
      {Qt::Key_F1, Qt::NoModifier, 0x70},
      {Qt::Key_F12, Qt::NoModifier, 0x7B},
      {Qt::Key_F24, Qt::NoModifier, 0x87},
      {Qt::Key_Tab, Qt::NoModifier, 9},
      {Qt::Key_Backtab, Qt::ShiftModifier, 9},
      {Qt::Key_Return, Qt::NoModifier, 13},
      {Qt::Key_Enter, Qt::KeypadModifier, 13},
      {Qt::Key_Escape, Qt::NoModifier, 27},
      {Qt::Key_Space, Qt::NoModifier, 32},
      {Qt::Key_PageUp, Qt::NoModifier, 33},
      {Qt::Key_Down, Qt::NoModifier, 40},
      {Qt::Key_Insert, Qt::NoModifier, 45},
      {Qt::Key_Delete, Qt::NoModifier, 46},
      {Qt::Key_Shift, Qt::ShiftModifier, 16},
      {Qt::Key_Control, Qt::ControlModifier, 17},
      {Qt::Key_Alt, Qt::AltModifier, 18},
      {Qt::Key_AltGr, Qt::NoModifier, 165},
      {Qt::Key_Mode_switch, Qt::NoModifier, 165},
      {Qt::Key_Super_L, Qt::MetaModifier, 91},
      {Qt::Key_Super_R, Qt::MetaModifier, 92},
      {Qt::Key_Meta, Qt::MetaModifier, 91},
      {Qt::Key_Menu, Qt::NoModifier, 93},
      {Qt::Key_CapsLock, Qt::NoModifier, 20},
      {Qt::Key_NumLock, Qt::NoModifier, 144},
      {Qt::Key_Print, Qt::NoModifier, 44},
      {Qt::Key_7, Qt::KeypadModifier, 0x67},  // the keypad's own keys
      {Qt::Key_Asterisk, Qt::KeypadModifier, 0x6A},
      {Qt::Key_Minus, Qt::KeypadModifier, 0x6D},
      {Qt::Key_Comma, Qt::KeypadModifier, 0x6E},
      {Qt::Key_Home, Qt::KeypadModifier, 36},   // Num Lock off
      {Qt::Key_Adiaeresis, Qt::NoModifier, 0},  // no table entry: the caller asks the key's place
      {Qt::Key_unknown, Qt::NoModifier, 0},
  };
  // Every row is checked even after one fails, so one run reports every wrong entry.
  for (const Row& r : rows) {
    // Any failure is labelled with the Qt key code, since the row index alone would not show which
    // key failed.
    SCOPED_TRACE(r.key);
    EXPECT_EQ(VirtualKeyOfQtKey(r.key, r.modifiers), r.vk);
  }
}

}  // namespace
}  // namespace zorvex
