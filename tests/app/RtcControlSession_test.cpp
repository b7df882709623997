// The main window's decisions without a window: the session view after each handler,
// error statuses, the placement record, the connection settings class and priority.
#include "RtcControlSession.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <thread>

#include "ProcessPriority.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TypyWDPulpitKonfig.h"
#include "rtcConv.h"
#include "rtcInfo.h"

namespace zorvex {
namespace {

using P = TWidokSesji;

// The session flow as the handlers drive it, one step per row, with the view after it.
TEST(SessionView, StepsFollowTheStateTable) {
  // Each row pairs one handler call with the whole view expected after it; the four flags are the
  // expected LoginEnabled, LogoutEnabled, DesktopViewEnabled and CommunicateEnabled, in that
  // order.
  struct Step {
    const char* what;
    std::function<void(TWidokSesji&)> step;
    P::TStrona page;
    bool login, logout, view, chat;
    const char* status;
  };
  // The rows run in order on one view, so each expectation depends on every step above it;
  // inserting a row changes what the later rows must expect. The host rows show that user names
  // are matched case-sensitively: "zorvex" enables nothing, only "ZORVEX" turns on view and chat,
  // and the leave of "Zorvex" keeps them on until "ZORVEX" itself leaves.
  const Step steps[] = {
      {"log-in clicked", [](TWidokSesji& w) { WidokLogowanie(w); }, P::Konfiguracja, false, true, false, false,
       "Tworzenie połączenia ..."},
      {"OnLogIn", [](TWidokSesji& w) { WidokZalogowany(w, "JAN"); }, P::Konfiguracja, false, true, false, false,
       "Zalogowany jako \"JAN\"."},
      {"OnStart", [](TWidokSesji& w) { WidokStart(w, "JAN"); }, P::Podglad, false, true, false, false,
       "Połączony jako \"JAN\"."},
      {"another user", [](TWidokSesji& w) { WidokUzytkownikWszedl(w, "ALFA"); }, P::Podglad, false, true, false,
       false, "Połączony jako \"JAN\"."},
      {"host in another case", [](TWidokSesji& w) { WidokUzytkownikWszedl(w, "zorvex"); }, P::Podglad, false, true,
       false, false, "Połączony jako \"JAN\"."},
      {"host in", [](TWidokSesji& w) { WidokUzytkownikWszedl(w, "ZORVEX"); }, P::Podglad, false, true, true, true,
       "Połączony jako \"JAN\"."},
      {"another user out", [](TWidokSesji& w) { WidokUzytkownikWyszedl(w, "Zorvex"); }, P::Podglad, false, true,
       true, true, "Połączony jako \"JAN\"."},
      {"host out", [](TWidokSesji& w) { WidokUzytkownikWyszedl(w, "ZORVEX"); }, P::Podglad, false, true, false,
       false, "Połączony jako \"JAN\"."},
      {"log-out while active", [](TWidokSesji& w) { WidokWyloguj(w, true); }, P::Podglad, false, false, false,
       false, "Połączony jako \"JAN\"."},
      {"OnLogOut", [](TWidokSesji& w) { WidokWylogowany(w); }, P::Konfiguracja, true, false, false, false,
       "Wylogowany"},
      {"log-out while idle", [](TWidokSesji& w) { WidokWyloguj(w, false); }, P::Konfiguracja, true, false, false,
       false, "Wylogowany"},
      {"error", [](TWidokSesji& w) { WidokBlad(w, "Unable to connect to the Gateway."); }, P::Konfiguracja, true,
       false, false, false, "Błąd połączenia z serwerem Wendor Software"},
      {"the session was the user's: waiting to log in again",
       [](TWidokSesji& w) { WidokCzekaNaPonowne(w, 3); }, P::Konfiguracja, true, false, false, false,
       "Błąd połączenia z serwerem Wendor Software Ponowne logowanie za 3 s."},
      {"logging in again", [](TWidokSesji& w) { WidokPonowneLogowanie(w); }, P::Konfiguracja, false, false, false,
       false, "Ponowne logowanie ..."},
      {"in again", [](TWidokSesji& w) { WidokStart(w, "JAN"); }, P::Podglad, false, false, false, false,
       "Połączony jako \"JAN\"."},
  };
  // A fresh view already carries the invitation status before any handler runs, so the first row's
  // status is a real change.
  TWidokSesji w;
  EXPECT_EQ(w.Status, "Kliknij \"Zaloguj\" aby połączyć się z serwerem Wendor Software");
  for (const Step& s : steps) {
    // All rows share one loop, so the trace names the failing row in gtest's output.
    SCOPED_TRACE(s.what);
    // "log-out while active" keeps the viewing page and status and only disables log-out; the page
    // returns to setup only on OnLogOut. "logging in again" disables both buttons until the
    // session starts.
    s.step(w);
    EXPECT_EQ(w.Strona, s.page);
    EXPECT_EQ(w.LoginEnabled, s.login);
    EXPECT_EQ(w.LogoutEnabled, s.logout);
    EXPECT_EQ(w.DesktopViewEnabled, s.view);
    EXPECT_EQ(w.CommunicateEnabled, s.chat);
    EXPECT_EQ(w.Status, s.status);
  }
}

// Only a message beginning with exactly "Unable to connect" is replaced: a shorter prefix, a
// lower-case start, other client messages and the empty string come back unchanged.
TEST(SessionView, ErrorStatusReplacesOnlyUnableToConnect) {
  const std::pair<const char*, const char*> rows[] = {
      {"Unable to connect to the Gateway.", "Błąd połączenia z serwerem Wendor Software"},
      {"Unable to connect", "Błąd połączenia z serwerem Wendor Software"},
      {"Unable to connec", "Unable to connec"},
      {"unable to connect to the Gateway.", "unable to connect to the Gateway."},
      {"Gateway requires Encryption.", "Gateway requires Encryption."},
      {"", ""},
  };
  // Each pair is the client's message and the status expected for it.
  for (const auto& [msg, status] : rows) {
    SCOPED_TRACE(msg);
    EXPECT_EQ(StatusBledu(msg), status);
  }
}

// A log-in under way can be cancelled until the session starts or fails.
TEST(SessionView, CancelIsOfferedOnlyWhileLoggingIn) {
  // Cancel starts hidden, appears on the log-in click and stays through OnLogIn, because the
  // session has not started yet.
  TWidokSesji w;
  EXPECT_FALSE(w.CancelVisible);
  WidokLogowanie(w);
  EXPECT_TRUE(w.CancelVisible);
  WidokZalogowany(w, "JAN");
  EXPECT_TRUE(w.CancelVisible);  // logged in, not yet started: still on the setup page
  // The whole view is compared at once through operator==, so any field the cancel handler leaves
  // stale fails here, the status included.
  WidokAnulowane(w);
  EXPECT_EQ(w, (TWidokSesji{P::Konfiguracja, true, true, false, false, false, "Logowanie przerwane."}));
  // Each of the three endings (start, log-out, error) must hide Cancel again after a fresh log-in
  // click on the same view.
  for (const auto& end : std::vector<std::function<void(TWidokSesji&)>>{
           [](TWidokSesji& v) { WidokStart(v, "JAN"); }, [](TWidokSesji& v) { WidokWylogowany(v); },
           [](TWidokSesji& v) { WidokBlad(v, "x"); }}) {
    WidokLogowanie(w);
    end(w);
    EXPECT_FALSE(w.CancelVisible);
  }
}

// Each failure names the gateway and the cause, from the client's message and what the
// connection met (curl's words, the transport's own time-out text).
TEST(SessionView, FailureStatusNamesTheGatewayAndTheCause) {
  // A row holds the client's message, the transport's text, the cause expected from both, and the
  // status expected for the endpoint "gw:9".
  struct Row {
    const char* msg;
    const char* transport;
    TPrzyczyna cause;
    const char* status;
  };
  // For "Unable to connect" the transport text picks the cause: "Couldn't connect" gives Odmowa,
  // either time-out wording gives BrakOdpowiedzi, an unresolved host gives NieznanySerwer, and SSL
  // texts give Tls. Key and name messages are classified from the client's words alone. The last
  // row shows that a different client message stays Inna even when the transport reports a refused
  // connection.
  const Row rows[] = {
      {"Unable to connect to the Gateway.", "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       TPrzyczyna::Odmowa, "Błąd połączenia z serwerem Wendor Software (gw:9): serwer odrzucił połączenie."},
      {"Unable to connect to the Gateway.", "No answer from the server within the time-out (30 s).",
       TPrzyczyna::BrakOdpowiedzi, "Błąd połączenia z serwerem Wendor Software (gw:9): serwer nie odpowiada."},
      {"Unable to connect to the Gateway.", "Connection timed out after 30001 milliseconds", TPrzyczyna::BrakOdpowiedzi,
       "Błąd połączenia z serwerem Wendor Software (gw:9): serwer nie odpowiada."},
      {"Unable to connect to the Gateway.", "Could not resolve host: gw", TPrzyczyna::NieznanySerwer,
       "Błąd połączenia z serwerem Wendor Software (gw:9): nie znaleziono serwera o tej nazwie."},
      {"Unable to connect to the Gateway.", "error:0A00010B:SSL routines::wrong version number", TPrzyczyna::Tls,
       "Błąd połączenia z serwerem Wendor Software (gw:9): błąd połączenia szyfrowanego (TLS)."},
      {"Unable to connect to the Gateway.", "SSL certificate problem: self-signed certificate", TPrzyczyna::Tls,
       "Błąd połączenia z serwerem Wendor Software (gw:9): błąd połączenia szyfrowanego (TLS)."},
      {"Invalid Encryption/Secure Key.", "", TPrzyczyna::ZlyKlucz,
       "Błąd połączenia z serwerem Wendor Software (gw:9): nieprawidłowy klucz bezpieczeństwa."},
      {"Gateway requires Encryption.", "", TPrzyczyna::ZlyKlucz,
       "Błąd połączenia z serwerem Wendor Software (gw:9): nieprawidłowy klucz bezpieczeństwa."},
      {"User \"ALFA\" is already logged in.", "", TPrzyczyna::NazwaZajeta,
       "Błąd połączenia z serwerem Wendor Software (gw:9): ta nazwa użytkownika jest już zalogowana."},
      // Unknown: as the client said it (or the Part's replacement text).
      {"Unable to connect to the Gateway.", "", TPrzyczyna::Inna, "Błąd połączenia z serwerem Wendor Software"},
      {"Too many users logged in.", "Couldn't connect to server", TPrzyczyna::Inna, "Too many users logged in."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.msg) + " / " + r.transport);
    EXPECT_EQ(PrzyczynaBledu(r.msg, r.transport), r.cause);
    // A first log-in is tried again only after a failure that can pass by itself.
    const bool passes = r.cause != TPrzyczyna::Tls && r.cause != TPrzyczyna::ZlyKlucz &&
                        std::string_view(r.msg).rfind("Unable to connect", 0) == 0;
    EXPECT_EQ(BladPrzemija(r.msg, r.transport), passes || r.cause == TPrzyczyna::NazwaZajeta);
    // The free function and the four-argument WidokBlad must produce the same status, and every
    // failure leaves log-in enabled.
    EXPECT_EQ(StatusBleduBramy(r.msg, "gw:9", r.transport), r.status);
    TWidokSesji w;
    WidokBlad(w, r.msg, "gw:9", r.transport);
    EXPECT_EQ(w.Status, r.status);
    EXPECT_TRUE(w.LoginEnabled);
  }
  // With an empty endpoint the parenthesised address is dropped and the colon follows the server
  // name directly.
  EXPECT_EQ(StatusBleduBramy("Invalid Encryption/Secure Key.", "", ""),
            "Błąd połączenia z serwerem Wendor Software: nieprawidłowy klucz bezpieczeństwa.");
}

// Blanks and control characters such as 0x01 and 0x1f are cut from both ends only; the inner space
// survives, and an all-blank name becomes empty.
TEST(SessionView, UserNameTrimmedOfBlanksAndControlCharacters) {
  EXPECT_EQ(ObetnijNazwe("  JAN KOWALSKI \t\r\n"), "JAN KOWALSKI");
  EXPECT_EQ(ObetnijNazwe("   "), "");
  EXPECT_EQ(ObetnijNazwe("\x01" "A\x1f"), "A");
}

// The extension is replaced by ".ini", or ".ini" is appended when there is none; the dot in the
// folder "z.v1" is not taken for an extension.
TEST(Placement, FileNameReplacesTheExtension) {
  EXPECT_EQ(PlikPolozenia("/opt/zorvex/zorvex"), "/opt/zorvex/zorvex.ini");
  EXPECT_EQ(PlikPolozenia("/opt/zorvex/zorvex.bin"), "/opt/zorvex/zorvex.ini");
  EXPECT_EQ(PlikPolozenia("/opt/z.v1/zorvex"), "/opt/z.v1/zorvex.ini");
}

// A program that can write next to itself keeps its placement there; an installed one
// (its folder not writable) in the user's state folder.
TEST(Placement, InstalledProgramKeepsItsPlacementInTheStateFolder) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  // XDG_STATE_HOME points into the temporary folder, so the fallback path is predictable and lies
  // under the test's own folder.
  const testing::ScopedEnv env("XDG_STATE_HOME", (dir / "state"));
  fs::create_directories(dir / "bin");
  // A writable program folder keeps the file beside the program, and choosing it must not create
  // the state folder as a side effect.
  EXPECT_EQ(PlikPolozeniaUzytkownika((dir / "bin/zorvex")), (dir / "bin/zorvex.ini"));
  EXPECT_FALSE(fs::exists(dir / "state"));
  // A file where the folder should be: nothing can be written there, whatever the rights.
  std::ofstream(dir / "usr") << "";
  // The fallback is state/<program name>/<program name>.ini, and the call creates that subfolder
  // itself.
  EXPECT_EQ(PlikPolozeniaUzytkownika((dir / "usr/zorvex")), (dir / "state/zorvex/zorvex.ini"));
  EXPECT_TRUE(fs::is_directory(dir / "state/zorvex"));
}

TEST(Placement, RecordKeepsOtherFieldsAndReplacesWhatIsNotOneRecord) {
  // The old text already has a MainForm whose Top is a string, plus an extra field, so merging
  // must retype Top as an integer while keeping Extra.
  TRtcRecord old;
  old.SetString("Other", "kept");
  old.CreateRecord("MainForm")->SetString("Top", "not a number");
  old.GetRecord("MainForm")->SetString("Extra", "kept too");
  struct Row {
    const char* what;
    RtcString text;
    bool keepsOther;
  };
  TRtcRecord wrongKind;
  wrongKind.SetString("MainForm", "text");
  wrongKind.SetInteger("Other", 1);
  // Only text that decodes to exactly one record keeps "Other". Empty text, garbage, a record with
  // trailing bytes and a plain value are all replaced by a record holding MainForm alone. A
  // MainForm that is a string is replaced by a record, and the other fields stay.
  const Row rows[] = {
      {"empty", "", false},
      {"one record", old.ToCode(), true},
      {"MainForm of another kind", wrongKind.ToCode(), true},
      {"garbage", "not code", false},
      {"record and more", old.ToCode() + "x", false},
      {"a plain value", "S5\nhello", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto rec = RecordFromCode(TekstPolozenia(r.text, 10, 20, 300, 400));
    ASSERT_TRUE(rec);
    TRtcRecord* f = rec->GetRecord("MainForm");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetType("Top"), vt_Integer);
    EXPECT_EQ(f->GetInteger("Top"), 10);
    EXPECT_EQ(f->GetInteger("Left"), 20);
    EXPECT_EQ(f->GetInteger("Width"), 300);
    EXPECT_EQ(f->GetInteger("Height"), 400);
    EXPECT_EQ(rec->GetType("Other") != vt_Null, r.keepsOther);
    // Two fields means MainForm plus Other; one means MainForm alone.
    EXPECT_EQ(rec->FieldCount(), r.keepsOther ? 2 : 1);
  }
  const auto rec = RecordFromCode(TekstPolozenia(old.ToCode(), 1, 2, 3, 4));
  EXPECT_EQ(rec->GetString("Other"), "kept");
  EXPECT_EQ(rec->GetRecord("MainForm")->GetString("Extra"), "kept too");
}

TEST(Placement, SavingReplacesTheFile) {
  testing::TempDir dir;
  const RtcString file = dir / "zorvex.ini";
  // The existing content is longer than the record, so a write that did not truncate would leave
  // this text's tail after the record.
  std::ofstream(file) << "garbage that is much longer than the record the window writes in its place ....";
  ZapiszPolozenie(file, 5, 6, 7, 8);
  const auto rec = RecordFromCode(LoadFileText(file));
  EXPECT_EQ(rec->GetRecord("MainForm")->GetInteger("Height"), 8);
  // Saving into a folder that does not exist must return quietly; nothing is checked afterwards.
  ZapiszPolozenie(dir / "missing-folder/zorvex.ini", 1, 2, 3, 4);  // ignored
}

// The placement is read back at start: a record written by the window gives its four
// values; anything else gives none and leaves the values as they were.
TEST(Placement, ReadingBackGivesWhatWasWrittenOrNothing) {
  // The starting values differ from the written ones so a write is visible. -20 and 1900 come back
  // as written, so positions off the screen are not clamped on reading.
  int top = 1, left = 2, width = 3, height = 4;
  EXPECT_TRUE(PolozenieZTekstu(TekstPolozenia("", -20, 1900, 410, 238), top, left, width, height));
  EXPECT_EQ(std::tuple(top, left, width, height), std::tuple(-20, 1900, 410, 238));
  TRtcRecord partial;
  partial.CreateRecord("MainForm")->SetInteger("Top", 5);
  TRtcRecord wrongKind;
  TRtcRecord* m = wrongKind.CreateRecord("MainForm");
  for (const char* n : {"Top", "Left", "Width"}) m->SetInteger(n, 1);
  m->SetString("Height", "10");
  // Failing inputs: empty text, unparsable text, a record without MainForm, a MainForm missing
  // fields, and a Height stored as a string.
  const struct {
    const char* name;
    RtcString text;
  } rows[] = {{"empty", ""},
              {"not a record", "{ not a record"},
              {"no MainForm", TRtcRecord().ToCode()},
              {"a field missing", partial.ToCode()},
              {"a field of another kind", wrongKind.ToCode()}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The values are reset to 9 before each row, so a partial write before the failure would show
    // in the tuple check.
    top = left = width = height = 9;
    EXPECT_FALSE(PolozenieZTekstu(r.text, top, left, width, height));
    EXPECT_EQ(std::tuple(top, left, width, height), std::tuple(9, 9, 9, 9));
  }
  testing::TempDir dir;
  ZapiszPolozenie(dir / "zorvex.ini", 7, 8, 9, 10);
  // Reading from a file gives the same result as parsing the text the save wrote; a missing file
  // gives false.
  EXPECT_TRUE(CzytajPolozenie(dir / "zorvex.ini", top, left, width, height));
  EXPECT_EQ(std::tuple(top, left, width, height), std::tuple(7, 8, 9, 10));
  EXPECT_FALSE(CzytajPolozenie(dir / "missing.ini", top, left, width, height));
}

TEST(WDPulpitKonfig, DeclaresItsFieldsByIndex) {
  // Fields 0 to 4 keep their declared order and field classes, and IndeksPola must invert
  // NazwaPola for each.
  const TKlasaObiektu& k = TWDPulpitKonfig::KlasaOpis();
  const std::tuple<int, const char*, const TKlasaPola*> fields[] = {
      {0, "AdresSerwera", &TPoleString::Klasa}, {1, "PortSerwera", &TPoleSmallint::Klasa},
      {2, "Login", &TPoleString::Klasa},        {3, "WinHTTP", &TPoleBoolean::Klasa},
      {4, "Proxy", &TPoleBoolean::Klasa},
  };
  for (const auto& [i, name, klasa] : fields) {
    SCOPED_TRACE(name);
    EXPECT_EQ(k.NazwaPola(i), name);
    EXPECT_EQ(k.KlasaPola(i), klasa);
    EXPECT_EQ(k.IndeksPola(name), i);
  }
  // An index past the class's own fields gives no field class, and index -1 gives the class name.
  EXPECT_EQ(k.KlasaPola(5), nullptr);  // answered by the base class
  EXPECT_EQ(k.NazwaPola(-1), "WDPulpitKonfig");

  TWDPulpitKonfig o;
  o.SetAdresSerwera("gw.example");
  o.SetPortSerwera(8182);
  o.SetWinHTTP(true);
  // Login and Proxy, left at their defaults here, do not appear in the description, and a true
  // flag is shown as "T".
  EXPECT_EQ(o.Opis(), "Adres serwera: gw.example; Port serwera: 8182; Win HTTP: T");
  EXPECT_FALSE(o.Proxy());
  EXPECT_EQ(o.Login(), "");
}

TEST(WDPulpitKonfig, GatewayValuesComeFromTheSettings) {
  struct Row {
    const char* text;
    const char* addr;
    const char* port;
    const char* key;
  };
  const Row rows[] = {
      {"", "127.0.0.1", "8182", ""},
      {"gateway = gw.example\nsecure_key = ABC123\n", "gw.example", "8182", "ABC123"},
      {"gateway = 10.0.0.5:9000\n", "10.0.0.5", "9000", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const TRtcPortalSettings s = TRtcPortalSettings::Parse(r.text, "test");
    EXPECT_EQ(TWDPulpitKonfig::AdresBramy(s), r.addr);
    EXPECT_EQ(TWDPulpitKonfig::PortBramy(s), r.port);
    EXPECT_EQ(TWDPulpitKonfig::KluczBramy(s), r.key);
  }
  // The running program's settings: the file next to it.
  testing::TempDir dir;
  // The program file name is swapped so that Ustawienia reads zorvex.conf from the temporary
  // folder; the saved name is put back afterwards, since the name is state shared with other
  // tests.
  const RtcString saved = ProgramFileName();
  SetProgramFileName(dir / "zorvex");
  std::ofstream(dir / "zorvex.conf") << "gateway = gw2.example\n";
  EXPECT_EQ(TWDPulpitKonfig::AdresBramy(TWDPulpitKonfig::Ustawienia()), "gw2.example");
  SetProgramFileName(saved);
}

TEST(ProcessPriority, ListIndexesMapToNiceValues) {
  // Each list position maps to one nice value: 0 to -5, 1 to 0, 2 to 19. Positions out of range
  // return false and leave the value untouched.
  int nice = 99;
  EXPECT_TRUE(NiceDlaPozycji(0, nice));
  EXPECT_EQ(nice, -5);
  EXPECT_TRUE(NiceDlaPozycji(1, nice));
  EXPECT_EQ(nice, 0);
  EXPECT_TRUE(NiceDlaPozycji(2, nice));
  EXPECT_EQ(nice, 19);
  nice = 99;
  EXPECT_FALSE(NiceDlaPozycji(-1, nice));
  EXPECT_FALSE(NiceDlaPozycji(3, nice));
  EXPECT_EQ(nice, 99);
}

TEST(ProcessPriority, TheListShowsThePriorityInForce) {
  // The reverse mapping is by sign: any negative nice shows position 0, zero shows 1 and any
  // positive value shows 2.
  const std::pair<int, int> rows[] = {{-20, 0}, {-5, 0}, {-1, 0}, {0, 1}, {1, 2}, {10, 2}, {19, 2}};
  for (const auto& [nice, index] : rows) {
    SCOPED_TRACE(nice);
    EXPECT_EQ(PozycjaDlaNice(nice), index);
  }
  // The message covers the case where the requested position 1 was refused and position 2 is still
  // in force.
  EXPECT_EQ(StatusPriorytetu(1, 2),
            "Priorytet NORMALNY wymaga uprawnień, których program nie ma; obowiązuje NISKI.");
}

// Lowering is always permitted and reaches every thread, including ones already running.
TEST(ProcessPriority, IdleReachesEveryThreadOfTheProcess) {
  // The other thread exists before the change and reads its own nice only after the flag is set.
  // Since nice can differ between threads, this checks that a thread already running is reached
  // too.
  std::atomic<int> otherNice{-100};
  std::atomic<bool> set{false};
  std::thread other([&] {
    while (!set) std::this_thread::yield();
    otherNice = NiceWatku();
  });
  RtcString error;
  // Lowering to 19 must succeed without privileges; any error text is printed if it fails.
  EXPECT_TRUE(UstawNiceProcesu(19, error)) << error;
  set = true;
  other.join();
  EXPECT_EQ(NiceWatku(), 19);
  EXPECT_EQ(otherNice, 19);
  // Raising back needs a permission: either done or refused with a reason, never half.
  if (UstawNiceProcesu(-5, error))
    EXPECT_EQ(NiceWatku(), -5);
  else
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zorvex
