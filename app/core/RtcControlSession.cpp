/*
 * Holds the main window's decisions as plain functions over TWidokSesji and strings, with no state
 * kept between calls. Each Widok step sets the page, buttons and status for one handler.
 * PrzyczynaBledu sorts a client error plus transport text into a cause, which drives both the
 * status wording and BladPrzemija's choice to retry. The placement helpers pick the .ini path and
 * read or update its MainForm record.
 */
#include "RtcControlSession.h"

#include <string>

#include "rtcConv.h"
#include "rtcInfo.h"

namespace zorvex {

// Only the status, login and cancel change; the page and the other buttons keep their values.
void WidokLogowanie(TWidokSesji& w) {
  w.Status = Tlumacz("teksty", teksty::kStatusTworzenie);
  w.LoginEnabled = false;
  w.CancelVisible = true;
}

// Only enables logout and replaces the status; the page switch is left to WidokStart.
void WidokZalogowany(TWidokSesji& w, std::string_view user) {
  w.LogoutEnabled = true;
  w.Status = Wstaw(Tlumacz("RtcControlSession", "Zalogowany jako \"%1\"."), {user});
}

// Both host buttons stay disabled until WidokUzytkownikWszedl sees the host arrive.
void WidokStart(TWidokSesji& w, std::string_view user) {
  w.Strona = TWidokSesji::Podglad;
  w.CancelVisible = false;
  w.CommunicateEnabled = false;
  w.DesktopViewEnabled = false;
  w.Status = Wstaw(Tlumacz("RtcControlSession", "Połączony jako \"%1\"."), {user});
}

// Any other user coming or going leaves the buttons alone; the name must equal kHost exactly.
void WidokUzytkownikWszedl(TWidokSesji& w, std::string_view user) {
  if (!JestHostem(user)) return;
  w.CommunicateEnabled = true;
  w.DesktopViewEnabled = true;
}

void WidokUzytkownikWyszedl(TWidokSesji& w, std::string_view user) {
  if (!JestHostem(user)) return;
  w.CommunicateEnabled = false;
  w.DesktopViewEnabled = false;
}

void WidokWylogowany(TWidokSesji& w) {
  w.Strona = TWidokSesji::Konfiguracja;
  w.LoginEnabled = true;
  w.CancelVisible = false;
  w.Status = Tlumacz("teksty", teksty::kStatusWylogowany);
}

void WidokBlad(TWidokSesji& w, std::string_view msg) {
  w.Strona = TWidokSesji::Konfiguracja;
  w.LoginEnabled = true;
  w.CancelVisible = false;
  w.Status = StatusBledu(msg);
}

// The base overload sets the page and buttons; its status is then overwritten with the
// gateway-aware text.
void WidokBlad(TWidokSesji& w, std::string_view msg, std::string_view gateway, std::string_view transport) {
  WidokBlad(w, msg);
  w.Status = StatusBleduBramy(msg, gateway, transport);
}

void WidokAnulowane(TWidokSesji& w) {
  w.Strona = TWidokSesji::Konfiguracja;
  w.LoginEnabled = true;
  w.CancelVisible = false;
  w.Status = Tlumacz("teksty", teksty::kStatusAnulowane);
}

// Appends rather than replaces, so the countdown follows the failure text, e.g. the failure and
// then the note for 3 seconds. The caller must restore Status to the failure text before each
// call, or the countdown notes pile up.
void WidokCzekaNaPonowne(TWidokSesji& w, int sekund) {
  w.Strona = TWidokSesji::Konfiguracja;
  w.LoginEnabled = true;
  w.CancelVisible = true;
  w.Status += Wstaw(Tlumacz("RtcControlSession", " Ponowne logowanie za %1 s."), {std::to_string(sekund)});
}

void WidokPonowneLogowanie(TWidokSesji& w) {
  w.Strona = TWidokSesji::Konfiguracja;
  w.LoginEnabled = false;
  w.CancelVisible = true;
  w.Status = Tlumacz("teksty", teksty::kStatusPonowneLogowanie);
}

// With an active client only logout is disabled and the page stays; otherwise login is enabled
// again and the setup page is shown.
void WidokWyloguj(TWidokSesji& w, bool active) {
  w.LogoutEnabled = false;
  if (!active) {
    w.LoginEnabled = true;
    w.Strona = TWidokSesji::Konfiguracja;
  }
}

RtcString StatusBledu(std::string_view msg) {
  // Case-sensitive prefix test: "Unable to connect to host" becomes the generic connection-error
  // text.
  if (msg.substr(0, teksty::kUnableToConnect.size()) == teksty::kUnableToConnect)
    return Tlumacz("teksty", teksty::kStatusBladPolaczenia);
  return RtcString(msg);
}

namespace {

bool Zawiera(std::string_view text, std::string_view part) {
  // Both sides are upper-cased, so matching ignores ASCII case: "Connection Refused" matches
  // "refused".
  return UpperCaseAscii(text).find(UpperCaseAscii(part)) != RtcString::npos;
}

}  // namespace

TPrzyczyna PrzyczynaBledu(std::string_view msg, std::string_view transport) {
  // The client's own texts for a handshake the key did not match (the gateway answers a
  // wrong key, or a missing one, with a refused handshake).
  for (const char* keyText : {"Gateway does NOT support Encryption.", "Gateway requires Encryption.",
                              "Invalid Encryption/Secure Key.", "Response from the Gateway was rejected."})
    if (msg == keyText) return TPrzyczyna::ZlyKlucz;
  if (Zawiera(msg, "is already logged in")) return TPrzyczyna::NazwaZajeta;
  // The transport text is used only for "Unable to connect" messages; any other message stays
  // Inna, whatever the transport says.
  if (msg.substr(0, teksty::kUnableToConnect.size()) != teksty::kUnableToConnect) return TPrzyczyna::Inna;
  // What the connection met, in curl's words or the transport's own.
  if (Zawiera(transport, "SSL") || Zawiera(transport, "TLS") || Zawiera(transport, "certificate"))
    return TPrzyczyna::Tls;
  if (Zawiera(transport, "resolve")) return TPrzyczyna::NieznanySerwer;
  if (Zawiera(transport, "No answer") || Zawiera(transport, "timed out") || Zawiera(transport, "timeout"))
    return TPrzyczyna::BrakOdpowiedzi;
  if (Zawiera(transport, "refused") || Zawiera(transport, "Couldn't connect") ||
      Zawiera(transport, "Failed to connect"))
    return TPrzyczyna::Odmowa;
  return TPrzyczyna::Inna;
}

RtcString OpisPrzyczyny(TPrzyczyna p) {
  switch (p) {
    case TPrzyczyna::Odmowa: return Tlumacz("RtcControlSession", "serwer odrzucił połączenie.");
    case TPrzyczyna::BrakOdpowiedzi: return Tlumacz("RtcControlSession", "serwer nie odpowiada.");
    case TPrzyczyna::NieznanySerwer: return Tlumacz("RtcControlSession", "nie znaleziono serwera o tej nazwie.");
    case TPrzyczyna::Tls: return Tlumacz("RtcControlSession", "błąd połączenia szyfrowanego (TLS).");
    case TPrzyczyna::ZlyKlucz: return Tlumacz("RtcControlSession", "nieprawidłowy klucz bezpieczeństwa.");
    case TPrzyczyna::NazwaZajeta: return Tlumacz("RtcControlSession", "ta nazwa użytkownika jest już zalogowana.");
    case TPrzyczyna::Inna: break;
  }
  return {};
}

bool BladPrzemija(std::string_view msg, std::string_view transport) {
  switch (PrzyczynaBledu(msg, transport)) {
    case TPrzyczyna::Odmowa:
    case TPrzyczyna::BrakOdpowiedzi:
    case TPrzyczyna::NieznanySerwer:
    case TPrzyczyna::NazwaZajeta:
      return true;
    case TPrzyczyna::Tls:
    case TPrzyczyna::ZlyKlucz:
      return false;
    case TPrzyczyna::Inna:
      break;
  }
  // Inna passes only for an "Unable to connect" message whose cause was not recognised; other
  // unknown errors stay.
  return msg.substr(0, teksty::kUnableToConnect.size()) == teksty::kUnableToConnect;
}

RtcString StatusBleduBramy(std::string_view msg, std::string_view gateway, std::string_view transport) {
  const TPrzyczyna p = PrzyczynaBledu(msg, transport);
  if (p == TPrzyczyna::Inna) return StatusBledu(msg);
  RtcString status = Tlumacz("teksty", teksty::kStatusBladPolaczenia);
  if (!gateway.empty()) status.append(" (").append(gateway).append(")");
  return status + ": " + OpisPrzyczyny(p);
}

bool JestHostem(std::string_view user) noexcept { return user == teksty::kHost; }

RtcString ObetnijNazwe(std::string_view text) {
  // Every byte up to space, control characters included, counts as blank; UTF-8 multibyte bytes
  // are above 0x7F and so are kept.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return RtcString(text);
}

RtcString PlikPolozenia(std::string_view programFile) {
  const size_t slash = programFile.rfind('/');
  const size_t dot = programFile.rfind('.');
  // Only a dot after the last slash is an extension: "/opt/a.b/run" gives "/opt/a.b/run.ini", and
  // "/opt/run.bin" gives "/opt/run.ini".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    programFile = programFile.substr(0, dot);
  return RtcString(programFile) + ".ini";
}

RtcString PlikPolozeniaUzytkownika(std::string_view programFile) {
  const RtcString beside = PlikPolozenia(programFile);
  const size_t slash = beside.rfind('/');
  // A bare name lives in the current folder; "/run.ini" gives an empty folder, which is tested as
  // the root.
  const RtcString folder = slash == RtcString::npos ? RtcString(".") : beside.substr(0, slash);
  if (FolderWritable(folder.empty() ? RtcString("/") : folder)) return beside;
  const RtcString state = UserStateFolder();
  if (!ForceFolders(state)) return beside;
  return state + "/" + beside.substr(slash + 1);  // npos + 1 == 0
}

RtcString TekstPolozenia(std::string_view oldText, int top, int left, int width, int height) {
  std::unique_ptr<TRtcRecord> rec;
  if (!oldText.empty()) {
    try {
      rec = RecordFromCode(oldText);
    } catch (const std::exception&) {
      rec.reset();  // not one complete record: replaced
    }
  }
  if (!rec) rec = std::make_unique<TRtcRecord>();
  // An existing MainForm record is reused, so its other fields and the other top-level entries
  // survive the rewrite.
  TRtcRecord* form = rec->GetType("MainForm") == vt_Record ? rec->GetRecord("MainForm") : nullptr;
  if (!form) {
    // Missing, or a value of another kind under that name.
    rec->SetObject("MainForm", nullptr);
    form = rec->CreateRecord("MainForm");
  }
  form->SetInteger("Top", top);
  form->SetInteger("Left", left);
  form->SetInteger("Width", width);
  form->SetInteger("Height", height);
  return rec->ToCode();
}

void ZapiszPolozenie(const RtcString& fileName, int top, int left, int width, int height) {
  const RtcString text = TekstPolozenia(LoadFileText(fileName, kAccessShared), top, left, width, height);
  ReplaceFileText(fileName, text);  // a failure to write is ignored
}

bool CzytajPolozenie(const RtcString& fileName, int& top, int& left, int& width, int& height) {
  return PolozenieZTekstu(LoadFileText(fileName, kAccessShared), top, left, width, height);
}

bool PolozenieZTekstu(std::string_view text, int& top, int& left, int& width, int& height) {
  if (text.empty()) return false;
  std::unique_ptr<TRtcRecord> rec;
  try {
    rec = RecordFromCode(text);
  } catch (const std::exception&) {
    return false;
  }
  if (!rec || rec->GetType("MainForm") != vt_Record) return false;
  const TRtcRecord* form = rec->GetRecord("MainForm");
  // The values go to a local array first, so the outputs stay untouched unless all four integers
  // are present.
  int v[4];
  const char* names[4] = {"Top", "Left", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    // A value of any type other than integer fails the read, as a missing key would.
    if (form->GetType(names[i]) != vt_Integer) return false;
    v[i] = form->GetInteger(names[i]);
  }
  top = v[0];
  left = v[1];
  width = v[2];
  height = v[3];
  return true;
}

}  // namespace zorvex
