// Arbitrary bytes to the binary reader (after a class-choosing first byte).
#include "FuzzObiekty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  fuzz::Sprawdz(
      data, size, [](const TObiektBazowy& o, TStrumien& s) { o.ZapiszDane(s, nullptr); },
      [](TObiektBazowy& o, TStrumien& s) { o.OdczytajDane(s, nullptr); });
  return 0;
}
