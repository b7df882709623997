/*
 * Keeps a clipboard in process memory: Write replaces the held blocks and numbers named blocks
 * from a registry that outlives each Write, and Read returns copies of the held blocks that have
 * bytes.
 */
#include "Clipboard.h"

#include <algorithm>

namespace zorvex {

std::vector<TClipboardBlock> TMemoryClipboard::Read() {
  ++Reads;
  std::vector<TClipboardBlock> out;
  for (const TClipboardBlock& b : Blocks)
    if (!b.Data.empty()) out.push_back(b);
  return out;
}

void TMemoryClipboard::Write(const std::vector<TClipboardBlock>& blocks) {
  ++Writes;
  Blocks.clear();
  for (TClipboardBlock b : blocks) {
    if (!b.Name.empty()) {
      auto it = std::find(FRegistered.begin(), FRegistered.end(), b.Name);
      if (it == FRegistered.end()) it = FRegistered.insert(FRegistered.end(), b.Name);
      // A name keeps its first number across Writes, so the second new name ever seen gets
      // kFirstRegisteredFormat + 1; this number replaces any Format the block came with.
      b.Format = kFirstRegisteredFormat + static_cast<uint32_t>(it - FRegistered.begin());
    }
    // A second block of the same format replaces the first, as on a real clipboard.
    auto same = std::find_if(Blocks.begin(), Blocks.end(), [&](const TClipboardBlock& x) { return x.Format == b.Format; });
    if (same != Blocks.end()) *same = std::move(b);
    else Blocks.push_back(std::move(b));
  }
}

}  // namespace zorvex
