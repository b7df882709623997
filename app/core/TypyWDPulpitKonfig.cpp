/*
 * Describes TWDPulpitKonfig's five persistent fields to the property machinery through one
 * TKlasaObiektu subclass, built once and shared, and reads the gateway host, port and key out of
 * the loaded settings. The field index ties the tables together: the property list, KlasaPola and
 * NazwaPola must agree on each of pAdresSerwera to pProxy, and any other index falls through to
 * TObiekt's class.
 */
#include "TypyWDPulpitKonfig.h"

#include "rtcConv.h"

namespace zorvex {

namespace {

class TKlasaWDPulpitKonfig final : public TKlasaObiektu {
 public:
  // WinHTTP and Proxy are declared as enumeration properties of type "Boolean" read through the
  // Boolean accessor; the parent description is TObiekt's.
  TKlasaWDPulpitKonfig()
      : TKlasaObiektu("TWDPulpitKonfig", &TObiekt::KlasaOpis(), &UtworzPole<TWDPulpitKonfig>,
                      {Wlasciwosc("AdresSerwera", TWDPulpitKonfig::pAdresSerwera, TTypWlasciwosci::String, TAkcesor::String),
                       Wlasciwosc("PortSerwera", TWDPulpitKonfig::pPortSerwera, TTypWlasciwosci::Smallint, TAkcesor::Smallint),
                       Wlasciwosc("Login", TWDPulpitKonfig::pLogin, TTypWlasciwosci::String, TAkcesor::String),
                       Wlasciwosc("WinHTTP", TWDPulpitKonfig::pWinHTTP, TTypWlasciwosci::Wyliczenie, TAkcesor::Boolean,
                                  "Boolean"),
                       Wlasciwosc("Proxy", TWDPulpitKonfig::pProxy, TTypWlasciwosci::Wyliczenie, TAkcesor::Boolean,
                                  "Boolean")}) {}

  const TKlasaPola* KlasaPola(int indeks) const override {
    switch (indeks) {
      case TWDPulpitKonfig::pAdresSerwera: return &TPoleString::Klasa;
      case TWDPulpitKonfig::pPortSerwera: return &TPoleSmallint::Klasa;
      case TWDPulpitKonfig::pLogin: return &TPoleString::Klasa;
      case TWDPulpitKonfig::pWinHTTP: return &TPoleBoolean::Klasa;
      case TWDPulpitKonfig::pProxy: return &TPoleBoolean::Klasa;
    }
    return TKlasaObiektu::KlasaPola(indeks);
  }

  RtcString NazwaPola(int indeks) const override {
    switch (indeks) {
      case TWDPulpitKonfig::pAdresSerwera: return "AdresSerwera";
      case TWDPulpitKonfig::pPortSerwera: return "PortSerwera";
      case TWDPulpitKonfig::pLogin: return "Login";
      case TWDPulpitKonfig::pWinHTTP: return "WinHTTP";
      case TWDPulpitKonfig::pProxy: return "Proxy";
    }
    return TKlasaObiektu::NazwaPola(indeks);
  }

  // Index -1 is answered with pProxy (4), the highest field index; other indexes go to the base
  // class.
  int MaksDlugoscPola(int indeks) const override {
    return indeks == -1 ? TWDPulpitKonfig::pProxy : TKlasaObiektu::MaksDlugoscPola(indeks);
  }
};

}  // namespace

const TKlasaObiektu& TWDPulpitKonfig::KlasaOpis() {
  // Built on the first call and shared afterwards, so Opisowa() returns the same object for every
  // instance.
  static const TKlasaWDPulpitKonfig klasa;
  return klasa;
}

// Loads the file anew on each call; nothing is cached between calls.
TRtcPortalSettings TWDPulpitKonfig::Ustawienia() { return TRtcPortalSettings::Load(ProgramFileName()); }

// AdresBramy and PortBramy each split Gateway anew and keep one half, so a caller wanting both
// splits twice.
RtcString TWDPulpitKonfig::AdresBramy(const TRtcPortalSettings& s) {
  RtcString host, port;
  SplitGatewayAddress(s.Gateway, host, port);
  return host;
}

RtcString TWDPulpitKonfig::PortBramy(const TRtcPortalSettings& s) {
  RtcString host, port;
  SplitGatewayAddress(s.Gateway, host, port);
  return port;
}

RtcString TWDPulpitKonfig::KluczBramy(const TRtcPortalSettings& s) { return s.SecureKey; }

}  // namespace zorvex
