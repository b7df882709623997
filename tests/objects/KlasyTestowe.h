// Persistent classes the object-framework tests share: a person with every kind of field
// (values, a sub-object, pointers, a reference, an owning list and a pointer list), an
// address, and a list of people. Fields are declared once, in the published table.
#pragma once

#include <string>

#include "TypyPolBazowe.h"
#include "rtcConv.h"

namespace zorvex::testy {

// The message of what f throws (E), UTF-8, without the assertion's source suffix.
template <class E, class F>
std::string Komunikat(F&& f) {
  try {
    f();
  } catch (const E& e) {
    std::string m = TextToUtf8(e.what());
    const size_t k = m.find(" (TypyPolBazowe, line ");
    return k == std::string::npos ? m : m.substr(0, k);
  }
  return "<nothing thrown>";
}


class TAdres : public TObiekt {
 public:
  enum { pUlica = 0, pNumer = 1 };
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TAdres", &TObiekt::KlasaOpis(), &UtworzPole<TAdres>,
                                 {Wlasciwosc("Ulica", pUlica, TTypWlasciwosci::String, TAkcesor::String),
                                  Wlasciwosc("Numer", pNumer, TTypWlasciwosci::Integer, TAkcesor::Integer)});
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

class TListaOsob;

class TOsoba : public TObiekt {
 public:
  enum {
    pNazwisko = 0, pWiek = 1, pAktywny = 2, pAdres = 3, pSzef = 4, pZnajomi = 5, pDzieci = 6, pWaga = 7,
    pUrodzony = 8, pOpiekun = 9, pLicznik = 10, pNotatki = 11, pImie = 12
  };
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis();
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  RtcString Nazwisko() const { return PobierzString(pNazwisko); }
  void SetNazwisko(std::string_view v) { UstawString(pNazwisko, v); }
  TAdres& Adres() { return Podobiekt<TAdres>(pAdres); }
  TListaWskObiektow& Znajomi() { return Podobiekt<TListaWskObiektow>(pZnajomi); }
  TListaOsob& Dzieci();
};

class TListaOsob : public TListaObiektow {
 public:
  using TListaObiektow::TListaObiektow;
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TListaOsob", &TListaObiektow::KlasaOpis(), &UtworzPole<TListaOsob>, {},
                                 &TOsoba::KlasaOpis);
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  TOsoba* Osoba(int i) const { return static_cast<TOsoba*>(Element(i)); }
  TOsoba* Nowa(std::string_view nazwisko) {
    auto* o = static_cast<TOsoba*>(Dodaj());
    o->SetNazwisko(nazwisko);
    return o;
  }
};

inline TListaOsob& TOsoba::Dzieci() { return Podobiekt<TListaOsob>(pDzieci); }

inline const TKlasaObiektu& TOsoba::KlasaOpis() {
  using T = TTypWlasciwosci;
  using A = TAkcesor;
  static const TKlasaObiektu k(
      "TOsoba", &TObiekt::KlasaOpis(), &UtworzPole<TOsoba>,
      {Wlasciwosc("Nazwisko", pNazwisko, T::String, A::String),
       Wlasciwosc("Wiek", pWiek, T::Smallint, A::Smallint),
       Wlasciwosc("Aktywny", pAktywny, T::Wyliczenie, A::Boolean, "Boolean"),
       WlasciwoscKlasy("Adres", pAdres, TAdres::KlasaOpis()),
       WlasciwoscKlasy("Szef", pSzef, TObiekt::KlasaOpis(), A::Wskaznik, A::Wskaznik),
       WlasciwoscKlasy("Znajomi", pZnajomi, TListaWskObiektow::KlasaOpis()),
       WlasciwoscKlasy("Dzieci", pDzieci, TListaOsob::KlasaOpis()),
       Wlasciwosc("Waga", pWaga, T::Float, A::Double, "Double"),
       Wlasciwosc("Urodzony", pUrodzony, T::Float, A::Date, "TDate"),
       WlasciwoscKlasy("Opiekun", pOpiekun, TObiekt::KlasaOpis(), A::Referencja, A::Referencja),
       Wlasciwosc("Licznik", pLicznik, T::Word, A::Word),
       WlasciwoscKlasy("Notatki", pNotatki, TObiekt::KlasaOpis(), A::StrList, A::Brak),
       Wlasciwosc("Imie", pImie, T::WideString, A::WideString)});
  return k;
}

// A person with an address, three children (the second has its own address), a boss
// pointer inside the tree and friends both inside and outside it.
struct TDrzewo {
  TOsoba korzen;
  TOsoba obcy;  // outside the tree
  TDrzewo() {
    obcy.SetNazwisko("Obcy");
    korzen.SetNazwisko("Kowalski");
    korzen.UstawSmallint(TOsoba::pWiek, 40);
    korzen.Adres().UstawString(TAdres::pUlica, "Polna");
    TListaOsob& d = korzen.Dzieci();
    d.Nowa("a");
    d.Nowa("b")->Adres().UstawString(TAdres::pUlica, PL("Leśna"));
    d.Nowa("a")->UstawSmallint(TOsoba::pWiek, 3);
    korzen.UstawWskaznik(TOsoba::pSzef, d.Osoba(1));
    korzen.UstawReferencje(TOsoba::pOpiekun, &obcy);
    korzen.Znajomi().Dodaj(d.Osoba(2));
    korzen.Znajomi().Dodaj(&obcy);
  }
};


// A tree whose every pointer stays inside it: a reference to a child, a pointer to the
// root from a grandchild, a pointer list with an object and a sub-object, and every kind
// of value (texts with quotes, line breaks and Polish letters included).
struct TPelneDrzewo {
  TOsoba korzen;
  TPelneDrzewo() {
    korzen.SetNazwisko(PL("Ząbek 'Kowalski'\r\nz <Łodzi> & \"okolic\""));
    korzen.UstawSmallint(TOsoba::pWiek, -40);
    korzen.UstawBoolean(TOsoba::pAktywny, false);
    korzen.UstawDouble(TOsoba::pWaga, 72.5);
    korzen.UstawDate(TOsoba::pUrodzony, EncodeDate(1984, 2, 29));
    korzen.UstawWord(TOsoba::pLicznik, 0);
    korzen.UstawWideString(TOsoba::pImie, u"Zoë \u0141ucja");
    korzen.PobierzStrList(TOsoba::pNotatki).UstawTekst(PL("pierwsza\r\n\r\ntrzecia ąę"));
    korzen.Adres().UstawString(TAdres::pUlica, "Polna");
    korzen.Adres().UstawInteger(TAdres::pNumer, 7);
    TListaOsob& d = korzen.Dzieci();
    d.Nowa("a")->Adres().UstawString(TAdres::pUlica, "Kwiatowa");
    d.Nowa("b");
    TOsoba* c = d.Nowa("c");
    c->UstawWskaznik(TOsoba::pSzef, &korzen);
    c->UstawBoolean(TOsoba::pAktywny, true);
    korzen.UstawReferencje(TOsoba::pOpiekun, d.Osoba(0));
    korzen.UstawWskaznik(TOsoba::pSzef, d.Osoba(1));
    korzen.Znajomi().Dodaj(d.Osoba(2));
    korzen.Znajomi().Dodaj(&d.Osoba(0)->Adres());
  }
};

// Compares two trees field by field, pointers by their paths.
inline int PorownajDrzewa(const TObiektBazowy& a, const TObiektBazowy& b) {
  TPorownywaczDanych k(&a, &b);
  k.WskaznikiWgSciezki = true;
  k.WielkoscLiter = true;
  return a.Porownaj(&b, &k);
}

}  // namespace zorvex::testy
