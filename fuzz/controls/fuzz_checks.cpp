// Typed and pasted text is outside input: every check, the pattern matcher and the text
// helpers take any bytes without reading past them, and their answers keep their rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "WDFunGUI.h"
#include "WDSprawdzanie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const bool nip = CheckNIP(text);
  (void)CheckPESEL(text), (void)CheckREGON(text), (void)CheckMRN(text), (void)CheckExcise(text);
  (void)CheckEAN(text), (void)CheckEmailList(text), (void)CheckFolderName(text);
  const int eori = CheckEORI(text);
  if (eori < kEoriValid || eori > kEoriUnverifiable) std::abort();
  // A NIP is a VAT number with the prefix "PL".
  if (nip != CheckVatEU(std::string("PL") + std::string(text))) std::abort();

  // The first line is a pattern for the rest.
  const size_t cut = text.find('\n');
  if (cut != std::string_view::npos) {
    const std::string_view pattern = text.substr(0, cut), rest = text.substr(cut + 1);
    if (MatchPattern(rest, pattern) && rest.size() != pattern.size()) std::abort();
    (void)StartsWith(rest, pattern, true, true);
    // Replacing with itself changes nothing.
    if (ReplaceAll(rest, pattern, pattern) != rest) std::abort();
  }
  const RtcString kept = KeepChars(text, kDigits), removed = RemoveChars(text, kDigits);
  if (kept.size() + removed.size() != text.size()) std::abort();
  (void)UpperPLText(text), (void)RemoveControlChars(text);
  return 0;
}
