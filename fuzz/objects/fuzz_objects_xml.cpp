// Arbitrary bytes to the XML reader: the first byte picks the class, the second the
// layout (1-5) and encoding (0-5) of both the reader and the writer.
#include "FuzzObiekty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  if (size < 2) return 0;
  DomyslneUstawieniaXML() = {data[1] % 5 + 1, data[1] / 5 % 6};
  const uint8_t klasa = data[0];
  std::vector<uint8_t> reszta(data + 1, data + size);
  reszta[0] = klasa;
  fuzz::Sprawdz(
      reszta.data(), reszta.size(), [](const TObiektBazowy& o, TStrumien& s) { o.ZapiszXML(s, nullptr); },
      [](TObiektBazowy& o, TStrumien& s) { o.OdczytajXML(s, nullptr); });
  return 0;
}
