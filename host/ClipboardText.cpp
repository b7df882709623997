#include "ClipboardText.h"

#include "rtcConv.h"

namespace zorvex {

// UTF-16 little-endian with CR LF line ends and a closing 0 unit; code page 1250 likewise.
std::vector<TClipboardBlock> TextBlocks(const std::string& utf8) {
  std::u16string wide;
  for (char16_t c : Utf8ToWide(utf8)) {
    if (c == u'\n' && (wide.empty() || wide.back() != u'\r')) wide += u'\r';
    wide += c;
  }
  std::string unicode;
  for (char16_t c : wide) {
    unicode += static_cast<char>(c & 0xFF);
    unicode += static_cast<char>(c >> 8);
  }
  unicode.append(2, '\0');
  return {{cfUnicodeText, "", unicode}, {cfText, "", WideToAnsi(wide) + std::string(1, '\0')}};
}

// The text of the blocks as UTF-8 with LF line ends; false when none holds text.
bool BlocksText(const std::vector<TClipboardBlock>& blocks, std::string& utf8) {
  std::u16string wide;
  bool found = false;
  for (const TClipboardBlock& b : blocks) {
    if (!b.Name.empty() || b.Format != cfUnicodeText) continue;
    for (size_t i = 0; i + 1 < b.Data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(b.Data[i]) | static_cast<uint8_t>(b.Data[i + 1]) << 8);
      if (c == 0) break;
      wide += c;
    }
    found = true;
    break;
  }
  if (!found) {
    for (const TClipboardBlock& b : blocks) {
      if (!b.Name.empty() || b.Format != cfText) continue;
      wide = AnsiToWide(std::string_view(b.Data.c_str()));
      found = true;
      break;
    }
  }
  if (!found) return false;
  std::u16string lf;
  for (size_t i = 0; i < wide.size(); ++i)
    if (!(wide[i] == u'\r' && i + 1 < wide.size() && wide[i + 1] == u'\n')) lf += wide[i];
  utf8 = WideToUtf8(lf);
  return true;
}

}  // namespace zorvex
