// Typed and pasted text of the edit boxes is outside input: the key filter, the cleaning,
// the checks, the spin steps and the date and time readers take any text, and keep their
// rules (cleaning twice changes nothing; a date read and written reads back the same).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KalendarzRules.h"
#include "WDExtEditRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  if (size < 3) return 0;
  TWalidacja w;
  w.TypDanych = static_cast<TTypDanych>(data[0] % (static_cast<int>(TTypDanych::tdWaluta) + 1));
  const uint8_t flags = data[1];
  w.UjemneTez = flags & 1, w.Cyfry = flags & 2, w.Znaki = flags & 4, w.TylkoDuze = flags & 8;
  w.PolskieTez = flags & 16;
  w.Precyzja = static_cast<int16_t>((data[2] % 5) - 1);
  w.MaxLiczbaCyfr = static_cast<int16_t>(data[2] / 16);
  if (flags & 32) w.MinWartosc = -5, w.MaxWartosc = 7;
  if (flags & 64) w.ZnakiDodatkowe = u"/.";
  std::u16string text;
  for (size_t i = 3; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

  TFormatyRegionalne f;
  if (flags & 128) f.KrotkaData = u"yyyy-MM-dd", f.SeparatorDziesietny = u'.';

  // Typing the text character by character.
  std::u16string typed;
  for (char16_t c : text) {
    const TWynikZnaku z = FiltrujZnak(w, c, {typed, static_cast<int>(typed.size()), 0, 1}, f);
    if (!z.Przyjety || z.Znak < 32) continue;
    if (z.ZastapWszystko) typed.clear();
    typed.push_back(z.Znak);
  }
  const RtcWideString cleaned = CzyscTekst(w, text);
  if (CzyscTekst(w, cleaned) != cleaned) std::abort();
  const std::u16string* texts[] = {&text, &typed, &cleaned};
  for (const std::u16string* t : texts) {
    const TWynikSprawdzenia r = SprawdzTekst(w, TOpcjaWymagalnosci::wWymagane, *t, f, 2024);
    if (r.NowyTekst && !SprawdzTekst(w, TOpcjaWymagalnosci::wBrak, *r.NowyTekst, f, 2024).Poprawne) std::abort();
    (void)KrokLiczby(w, *t, flags & 1);
    (void)KrokCzasu(*t, data[2] % 10, flags & 2, f);
    if (const std::optional<TData> d = CzytajDate(*t, f, 2024)) {
      if (!d->ok() || CzytajDate(PiszDate(*d, f), f, 2024) != d) std::abort();
    }
    if (const std::optional<TCzas> c = CzytajCzas(*t, f)) {
      if (c->Godzina > 23 || c->Minuta > 59 || c->Sekunda > 59 || CzytajCzas(PiszCzas(*c), f) != c) std::abort();
    }
  }
  return 0;
}
