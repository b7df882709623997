// The connection settings class in the framework's stream forms: the worked examples
// byte for byte, and what an unassigned or emptied field does to them.
#include <gtest/gtest.h>

#include "TypyPolBazowe_tekst.h"
#include "TypyWDPulpitKonfig.h"

namespace zorvex {
namespace {

void Przyklad(TWDPulpitKonfig& k) {
  k.SetAdresSerwera("serwer-testowy");
  k.SetPortSerwera(8182);
  k.SetLogin("operator");
  k.SetWinHTTP(true);
}

TEST(WDPulpitKonfigForms, WorkedExamplesByteForByte) {
  TWDPulpitKonfig k;
  Przyklad(k);
  TStrumienPamieci t;
  k.ZapiszTekst(t, nullptr);
  EXPECT_EQ(t.Dane(),
            "object TWDPulpitKonfig\r\nAdresSerwera='serwer-testowy'\r\nPortSerwera=8182\r\nLogin='operator'\r\n"
            "WinHTTP='T'\r\nend");
  TStrumienPamieci x;
  k.ZapiszXML(x, nullptr);
  EXPECT_EQ(x.Dane(),
            "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n<WDPulpitKonfig AdresSerwera=\"serwer-testowy\" "
            "PortSerwera=\"8182\" Login=\"operator\" WinHTTP=\"T\"/>");
  for (TStrumienPamieci* s : {&t, &x}) {
    TWDPulpitKonfig o;
    TStrumienPamieci w(s->Dane());
    if (s == &t) o.OdczytajTekst(w, nullptr);
    else o.OdczytajXML(w, nullptr);
    EXPECT_EQ(o.Porownaj(&k, nullptr), 0);
    EXPECT_FALSE(o.MaWartosc(TWDPulpitKonfig::pProxy));
  }
}

TEST(WDPulpitKonfigForms, EmptiedAndFalseFields) {
  TWDPulpitKonfig k;
  Przyklad(k);
  k.SetAdresSerwera("");  // unassigned: left out
  k.SetWinHTTP(false);    // assigned with false: written as N
  TStrumienPamieci t;
  k.ZapiszTekst(t, nullptr);
  EXPECT_EQ(t.Dane(), "object TWDPulpitKonfig\r\nPortSerwera=8182\r\nLogin='operator'\r\nWinHTTP='N'\r\nend");
  EXPECT_FALSE(k.MaWartosc(TWDPulpitKonfig::pAdresSerwera));
}

}  // namespace
}  // namespace zorvex
