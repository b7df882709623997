// The system clipboard through Qt. Text travels as text/plain, to and from the numbered
// text formats (UTF-16 and code page 1250, CR LF line ends); a packed bitmap to and from
// an image; a named format under its name as a MIME type; any other numbered format
// under "application/x-zorvex-clipboard-format-N".
#pragma once

#include <memory>

#include "Clipboard.h"
#include "MainThreadSync.h"

namespace zorvex {

// Threads: any thread; the work runs in the main thread through sync (at once when called
// there), which Qt's clipboard requires. Needs a QGuiApplication.
class TQtClipboard final : public TClipboard {
 public:
  // sync: not owned; outlives the clipboard.
  explicit TQtClipboard(TMainThreadSync& sync) : FSync(sync) {}
  std::vector<TClipboardBlock> Read() override;
  void Write(const std::vector<TClipboardBlock>& blocks) override;

  static constexpr const char* kNumberedPrefix = "application/x-zorvex-clipboard-format-";

 private:
  TMainThreadSync& FSync;
};

// The one place that chooses the clipboard: Qt's with a QGuiApplication, else one of this
// process only (tools, the headless host).
std::unique_ptr<TClipboard> CreateClipboard(TMainThreadSync& sync);

}  // namespace zorvex
