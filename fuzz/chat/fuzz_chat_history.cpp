// A chat history file is outside input: any bytes read as a history, and what we write of
// that history reads back as the same lines (control characters other than tabs are not
// kept by the writer).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rdChatHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const THistoryFile first = ReadHistoryFile(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<THistoryLine> kept = first.Lines;
  for (THistoryLine& l : kept) std::erase_if(l.Text, [](char16_t c) { return c < 0x20 && c != u'\t'; });
  const THistoryFile again = ReadHistoryFile(WriteHistoryRtf(first.Lines, first.Font));
  if (!again.WasRtf || again.Lines != kept) std::abort();
  return 0;
}
