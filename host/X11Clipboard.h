// X11Clipboard: the clipboard of an X display (the CLIPBOARD selection) as the desktop
// messages' clipboard: text, which viewers and the display's programs exchange as UTF-8.
// Writing makes the host the selection's owner, answering other programs' requests;
// reading asks the owner for the text, also when the owner hands it over in parts (INCR,
// as programs do with texts larger than about a quarter of a request).
#pragma once

#include <memory>
#include <string>

#include "Clipboard.h"

namespace zorvex {

// Threads: any thread; a thread of its own answers the display's requests.
class TX11Clipboard final : public TClipboard {
 public:
  // Text above this many bytes is not taken from or offered to the display (above any
  // clipboard limit of the settings, which the host applies to what it reads).
  static constexpr size_t kMaxText = 64 << 20;

  // Opens display (empty: $DISPLAY); raises Exception when it cannot.
  explicit TX11Clipboard(const std::string& display);
  ~TX11Clipboard() override;

  // The text on the display's clipboard as the blocks 13 (UTF-16) and 1 (code page 1250),
  // CR LF line ends; none when there is no text (or its owner does not answer in time).
  std::vector<TClipboardBlock> Read() override;
  // Offers the text of the blocks (13, else 1); blocks without text empty the clipboard.
  void Write(const std::vector<TClipboardBlock>& blocks) override;
  // Through XFIXES: a program taking the CLIPBOARD selection (not this one).
  void SetOnChange(std::function<void()> onChange) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zorvex
