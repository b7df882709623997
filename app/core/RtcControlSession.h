// RtcControlSession: what the main window decides without drawing: its texts, the state
// of its pages and buttons after each handler, the status shown for an error, the window
// placement record and the process priority.
#pragma once

#include <string_view>

#include "Tlumaczenie.h"
#include "rtcTypes.h"

namespace zorvex {

// Texts of the main window, UTF-8 (the window converts them at its edge), in Polish;
// each is shown through Tlumacz("teksty", ...).
namespace teksty {
inline constexpr const char* kStatusPoczatkowy =
    ZV_TRANSLATE_NOOP("teksty", "Kliknij \"Zaloguj\" aby połączyć się z serwerem Wendor Software");
inline constexpr const char* kStatusTworzenie = ZV_TRANSLATE_NOOP("teksty", "Tworzenie połączenia ...");
inline constexpr const char* kStatusLogowanie = ZV_TRANSLATE_NOOP("teksty", "Logowanie do serwera Wendor Software ...");
inline constexpr const char* kStatusWylogowany = ZV_TRANSLATE_NOOP("teksty", "Wylogowany");
inline constexpr const char* kStatusBladPolaczenia = ZV_TRANSLATE_NOOP("teksty", "Błąd połączenia z serwerem Wendor Software");
inline constexpr const char* kPustaNazwa = ZV_TRANSLATE_NOOP("teksty", "Wprowadź nazwę użytkownika.");
inline constexpr const char* kPomoc = ZV_TRANSLATE_NOOP("teksty",
    "Klawisze podczas sterowania zdalnym pulpitem:\r\n"
    "Pełny ekran (przeskalowany) włącz/wyłącz = [Win+S]\r\n"
    "Pełny ekran (100%) włącz/wyłącz = [Win+W]\r\n"
    "Sterowanie włącz/wyłącz = [Win+C] (w sterowaniu klawiatura, także [Alt+Tab], należy do\r\n"
    "zdalnego komputera; [Win+C] ją oddaje)");
// Log-in under way: its cancel button, and the status once cancelled.
inline constexpr const char* kAnuluj = ZV_TRANSLATE_NOOP("teksty", "&Anuluj");
inline constexpr const char* kStatusAnulowane = ZV_TRANSLATE_NOOP("teksty", "Logowanie przerwane.");
// The host every session waits for (compared case-sensitively).
inline constexpr const char* kHost = "ZORVEX";
// A session lost without the user's asking: the client logs in again by itself after
// kPonowneLogowanieSekund; the status line says so after the failure.
inline constexpr int kPonowneLogowanieSekund = 3;
inline constexpr const char* kStatusPonowneLogowanie = ZV_TRANSLATE_NOOP("teksty", "Ponowne logowanie ...");
// A client error text starting with this is shown as kStatusBladPolaczenia.
inline constexpr std::string_view kUnableToConnect = "Unable to connect";
}  // namespace teksty

// The part of the window the session flow changes. Start: setup page, every button but
// the two host buttons enabled, the initial status.
struct TWidokSesji {
  enum TStrona { Konfiguracja, Podglad };
  TStrona Strona = Konfiguracja;
  bool LoginEnabled = true;
  bool LogoutEnabled = true;
  bool DesktopViewEnabled = false;
  bool CommunicateEnabled = false;
  // Log-in under way (from the click until the session starts or fails): it can be
  // cancelled.
  bool CancelVisible = false;
  RtcString Status = teksty::kStatusPoczatkowy;  // UTF-8

  bool operator==(const TWidokSesji&) const = default;
};

// The handlers' effects, each a pure step on the view. Names are UTF-8.
// Log-in with a user name: "Tworzenie połączenia ...", btnLogin disabled.
void WidokLogowanie(TWidokSesji& w);
void WidokZalogowany(TWidokSesji& w, std::string_view user);  // OnLogIn
void WidokStart(TWidokSesji& w, std::string_view user);       // OnStart
void WidokUzytkownikWszedl(TWidokSesji& w, std::string_view user);  // OnUserLoggedIn
void WidokUzytkownikWyszedl(TWidokSesji& w, std::string_view user);  // OnUserLoggedOut
void WidokWylogowany(TWidokSesji& w);                         // OnLogOut
void WidokBlad(TWidokSesji& w, std::string_view msg);         // OnError, OnFatalError
// btnLogoutClick: active tells whether the client was active.
void WidokWyloguj(TWidokSesji& w, bool active);
// The log-in under way cancelled: back to idle.
void WidokAnulowane(TWidokSesji& w);
// After a failure or a log-out the user did not ask for: the status (the failure's) gets
// when the next log-in starts, and the wait can be cancelled.
void WidokCzekaNaPonowne(TWidokSesji& w, int sekund);
// That log-in starting.
void WidokPonowneLogowanie(TWidokSesji& w);

// Why a log-in or a session failed, for the status line and the log.
enum class TPrzyczyna { Inna, Odmowa, BrakOdpowiedzi, NieznanySerwer, Tls, ZlyKlucz, NazwaZajeta };
// msg: the client's error (UTF-8); transport: the connection's last failure text (curl's
// words, or "No answer ..."), empty when none.
TPrzyczyna PrzyczynaBledu(std::string_view msg, std::string_view transport);
// The cause in the window's language; empty for TPrzyczyna::Inna.
RtcString OpisPrzyczyny(TPrzyczyna p);
// A failure that can pass by itself (the gateway not up yet, the network not yet there,
// an earlier session of the same name not yet gone, a connection failed for a reason not
// known): a first log-in that failed so is tried again. A wrong key, TLS spoken to a plain
// gateway or the gateway's own refusal stay until the user changes something.
bool BladPrzemija(std::string_view msg, std::string_view transport);
// The status for a failure at gateway ("HOST:PORT"): StatusBledu's text, and for a known
// cause the gateway and the cause, as «Błąd połączenia z serwerem Wendor Software
// (127.0.0.1:8182): serwer odrzucił połączenie.»; other messages stand as they are.
RtcString StatusBleduBramy(std::string_view msg, std::string_view gateway, std::string_view transport);
// OnError/OnFatalError with the gateway and cause named (see StatusBleduBramy).
void WidokBlad(TWidokSesji& w, std::string_view msg, std::string_view gateway, std::string_view transport);

// The status for a client error: the replacement text for "Unable to connect..."
// (case-sensitive, first 17 characters), else the message itself.
RtcString StatusBledu(std::string_view msg);
// Whether a user logging in or out is the host.
bool JestHostem(std::string_view user) noexcept;
// The text with leading and trailing blanks and control characters removed.
RtcString ObetnijNazwe(std::string_view text);

// --- window placement file
// ProgramFileName() with its extension replaced by ".ini".
RtcString PlikPolozenia(std::string_view programFile);
// Where this program keeps its placement: PlikPolozenia(programFile) when the program's
// folder is writable (a program run from its build or unpacked folder), else the same
// name in the user's state folder (UserStateFolder(), created when missing), as for an
// installed program. Falls back to PlikPolozenia when the user has no state folder.
RtcString PlikPolozeniaUzytkownika(std::string_view programFile);
// The code text of the placement record: oldText's record (a new one when oldText is
// empty or not one complete record) with "MainForm" {"Top","Left","Width","Height"}.
RtcString TekstPolozenia(std::string_view oldText, int top, int left, int width, int height);
// Reads the file (shared), replaces it with TekstPolozenia; failures are ignored.
void ZapiszPolozenie(const RtcString& fileName, int top, int left, int width, int height);
// The placement the window was closed with: "MainForm" of the file's record, read back so
// the window opens where the user left it. False (the values untouched) when the file is
// missing, is not one complete record, or lacks any of the four integers.
bool CzytajPolozenie(const RtcString& fileName, int& top, int& left, int& width, int& height);
// The same from the file's text.
bool PolozenieZTekstu(std::string_view text, int& top, int& left, int& width, int& height);

}  // namespace zorvex
