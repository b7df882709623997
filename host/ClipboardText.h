// ClipboardText: the desktop messages' clipboard blocks as the text that display
// clipboards (X11's CLIPBOARD selection, Wayland's selection) exchange as UTF-8.
#pragma once

#include <string>
#include <vector>

#include "Clipboard.h"

namespace zorvex {

// The blocks 13 (UTF-16 little-endian) and 1 (code page 1250) of utf8, with CR LF line
// ends and a closing 0.
std::vector<TClipboardBlock> TextBlocks(const std::string& utf8);
// The text of the blocks (13, else 1) as UTF-8 with LF line ends; false when none holds
// text.
bool BlocksText(const std::vector<TClipboardBlock>& blocks, std::string& utf8);

}  // namespace zorvex
