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
  static constexpr size_t kMaxText = 4 << 20;

  // Connects to display (empty: $WAYLAND_DISPLAY); raises Exception when it cannot or the
  // compositor offers no data control.
  explicit TWaylandClipboard(const std::string& display);
  ~TWaylandClipboard() override;

  std::vector<TClipboardBlock> Read() override;
  void Write(const std::vector<TClipboardBlock>& blocks) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zorvex
