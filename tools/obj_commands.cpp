// zorvex-tool obj convert: one object of a registered class from one stream form to
// another (text, binary, XML).
#include <memory>

#include "ToolCommand.h"
#include "TypyPodpowiedzi.h"
#include "TypyPolBazowe_tekst.h"
#include "TypyWDPulpitKonfig.h"
#include "rtcConv.h"

namespace zorvex::tool {

namespace {

// The three stream forms an object can be read from or written in; --from and --to each pick one.
enum class Forma { Tekst, Binarna, XML };

// Maps the option's value to a form; any value but text, binary or xml throws, so both --from and
// --to must be given.
Forma FormaZ(const Args& args, const std::string& opcja) {
  const std::string v = OptionValue(args, opcja);
  if (v == "text") return Forma::Tekst;
  if (v == "binary") return Forma::Binarna;
  if (v == "xml") return Forma::XML;
  throw ToolError(opcja + " must be text, binary or xml");
}

// An empty value gives domyslna; otherwise it must parse as a 64-bit integer from od to doN
// inclusive. For example, --layout 7 against the range 1 to 5 throws, and the range check before
// the cast keeps the narrowing to int exact.
int Liczba(const Args& args, const std::string& opcja, int domyslna, int od, int doN) {
  const std::string v = OptionValue(args, opcja);
  if (v.empty()) return domyslna;
  int64_t n = 0;
  if (!TextToInt64(v, n) || n < od || n > doN)
    throw ToolError(opcja + " must be a number from " + std::to_string(od) + " to " + std::to_string(doN));
  return static_cast<int>(n);
}

// Every class the system declares on the framework, findable by name.
void ZarejestrujKlasy() {
  ZarejestrujKlasyPodpowiedzi();
  DajJadro().ZarejestrujKlase(TWDPulpitKonfig::KlasaOpis());
}

}  // namespace

int ObjConvert(const Args& args) {
  const std::string nazwa = OptionValue(args, "--class");
  if (nazwa.empty()) throw ToolError("obj convert needs --class NAME");
  const Forma z = FormaZ(args, "--from"), na = FormaZ(args, "--to");
  const int uklad = Liczba(args, "--layout", 2, 1, 5);
  const int kodowanie = Liczba(args, "--encoding", 1, 0, 5);
  // Classes are registered before the lookup so ZnajdzKlase can find them by name.
  ZarejestrujKlasy();
  const TKlasaObiektu* klasa = DajJadro().ZnajdzKlase(nazwa);
  // An abstract class is refused like an unknown one, since an object must be created from it.
  if (!klasa || klasa->Abstrakcyjna()) throw ToolError("no registered class " + nazwa);
  DomyslneUstawieniaXML().Uklad = uklad;
  DomyslneUstawieniaXML().Kodowanie = kodowanie;
  try {
    // Created without an owner; the unique_ptr frees it on return or when an exception is thrown.
    const std::unique_ptr<TPole> pole = klasa->Utworz(nullptr);
    auto& obiekt = static_cast<TObiektBazowy&>(*pole);
    // All of the input is held in memory and read in exactly one form, then written in exactly one
    // form.
    TStrumienPamieci wejscie(ReadAllInput());
    if (z == Forma::Tekst) obiekt.OdczytajTekst(wejscie, nullptr);
    if (z == Forma::Binarna) obiekt.OdczytajDane(wejscie, nullptr);
    if (z == Forma::XML) obiekt.OdczytajXML(wejscie, nullptr);
    TStrumienPamieci wyjscie;
    if (na == Forma::Tekst) obiekt.ZapiszTekst(wyjscie, nullptr);
    if (na == Forma::Binarna) obiekt.ZapiszDane(wyjscie, nullptr);
    if (na == Forma::XML) obiekt.ZapiszXML(wyjscie, nullptr);
    WriteOutput(wyjscie.Dane());
  } catch (const Exception& e) {
    // The framework's texts are code page 1250; the terminal gets UTF-8.
    throw std::runtime_error(TextToUtf8(e.what()));
  }
  return 0;
}

}  // namespace zorvex::tool
