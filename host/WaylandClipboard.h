// WaylandClipboard: the selection of a wlroots compositor's seat (sway and others) as the
// desktop messages' clipboard, through the data-control protocol, which lets a program
// read and set it without a window: text, exchanged as UTF-8.
#pragma once

#include <memory>
#include <string>

#include "Clipboard.h"

namespace zorvex {

// Threads: any thread; a thread of its own takes the compositor's events (new selections,
// requests for the text the host offers).
class TWaylandClipboard final : public TClipboard {
 public:
  // Text above this many bytes is not taken or offered (above any clipboard limit of the
  // settings, which the host applies to what it reads).
  static constexpr size_t kMaxText = 64 << 20;

  // Connects to display (empty: $WAYLAND_DISPLAY); raises Exception when it cannot or the
  // compositor offers no data control.
  explicit TWaylandClipboard(const std::string& display);
  ~TWaylandClipboard() override;

  std::vector<TClipboardBlock> Read() override;
  void Write(const std::vector<TClipboardBlock>& blocks) override;
  // A new selection while the host holds none of its own (another program copied).
  void SetOnChange(std::function<void()> onChange) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zorvex
