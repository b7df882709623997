// QtKeys: the Windows virtual-key codes the desktop module speaks, for Qt's key codes.
// The one table of the program that maps keys.
#pragma once

#include <Qt>
#include <cstdint>

namespace zorvex {

// The virtual key of a Qt key code (Qt::Key) pressed with modifiers; 0 when there is none.
// Letters and digits are their own codes; a symbol a shifted key makes counts as that key
// on a US keyboard ('!' is the key of '1', ':' the key of ';'); keys of the numeric keypad
// (Qt::KeypadModifier) are the keypad's keys. Left and right modifier keys are not told
// apart (Shift 16, Control 17, Alt 18), except the Super keys (91 and 92); AltGr (and the
// Mode_switch key) is the right Alt (165), as it is on Windows: not the Alt of shortcuts.
uint16_t VirtualKeyOfQtKey(int key, Qt::KeyboardModifiers modifiers);

}  // namespace zorvex
