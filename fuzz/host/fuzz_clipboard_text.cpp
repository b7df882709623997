// The host's clipboard text (outside input both ways): the bytes a display's clipboard
// owner hands over (X11's selection property, a Wayland data offer's pipe), which need not
// be UTF-8, as the viewers' blocks; and the blocks viewers send (any formats, any bytes,
// without their closing 0) as the text the display's clipboard gets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClipboardText.h"

namespace {

using namespace zorvex;

// The blocks of text as the viewers get them: UTF-16 units and a closing 0, code page
// text with a closing 0; they read back as text.
void CheckBlocks(const std::string& text) {
  const std::vector<TClipboardBlock> blocks = TextBlocks(text);
  if (blocks.size() != 2 || blocks[0].Format != cfUnicodeText || blocks[1].Format != cfText) std::abort();
  const std::string& wide = blocks[0].Data;
  if (wide.size() % 2 != 0 || wide.size() < 2 || wide[wide.size() - 1] != '\0' || wide[wide.size() - 2] != '\0')
    std::abort();
  if (blocks[1].Data.empty() || blocks[1].Data.back() != '\0') std::abort();
  std::string back;
  if (!BlocksText(blocks, back)) std::abort();
  // Nothing is made up: a text read back is never longer than the bytes it came from allow.
  if (back.size() > 3 * (wide.size() / 2)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // From the display.
    CheckBlocks(rest);
    return 0;
  }
  // From a viewer: blocks of format (1 byte), named or not (1 byte), length (2 bytes), data.
  std::vector<TClipboardBlock> blocks;
  for (size_t at = 0; at + 4 <= rest.size();) {
    TClipboardBlock b;
    b.Format = static_cast<uint8_t>(rest[at]);
    if (rest[at + 1] & 1) b.Name = "Rich Text Format";
    const size_t n = std::min<size_t>(static_cast<uint8_t>(rest[at + 2]) | size_t{static_cast<uint8_t>(rest[at + 3])} << 8,
                                      rest.size() - at - 4);
    b.Data = rest.substr(at + 4, n);
    blocks.push_back(std::move(b));
    at += 4 + n;
  }
  std::string text;
  if (BlocksText(blocks, text)) CheckBlocks(text);
  return 0;
}
