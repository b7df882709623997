// Arbitrary bytes to the text reader (after a class-choosing first byte).
#include "FuzzObiekty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  fuzz::Sprawdz(
      data, size, [](const TObiektBazowy& o, TStrumien& s) { o.ZapiszTekst(s, nullptr); },
      [](TObiektBazowy& o, TStrumien& s) { o.OdczytajTekst(s, nullptr); });
  return 0;
}
