#include "RtcControlSession.h"

#include "rtcConv.h"
#include "rtcInfo.h"

namespace zorvex {

void WidokLogowanie(TWidokSesji& w) {
  w.Status = teksty::kStatusTworzenie;
  w.LoginEnabled = false;
}

void WidokZalogowany(TWidokSesji& w, std::string_view user) {
  w.LogoutEnabled = true;
  w.Status = "Zalogowany jako \"" + RtcString(user) + "\".";
}

void WidokStart(TWidokSesji& w, std::string_view user) {
  w.Strona = TWidokSesji::Podglad;
  w.CommunicateEnabled = false;
  w.DesktopViewEnabled = false;
  w.Status = "Połączony jako \"" + RtcString(user) + "\".";
}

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
  w.Status = teksty::kStatusWylogowany;
}

void WidokBlad(TWidokSesji& w, std::string_view msg) {
  w.Strona = TWidokSesji::Konfiguracja;
  w.LoginEnabled = true;
  w.Status = StatusBledu(msg);
}

void WidokWyloguj(TWidokSesji& w, bool active) {
  w.LogoutEnabled = false;
  if (!active) {
    w.LoginEnabled = true;
    w.Strona = TWidokSesji::Konfiguracja;
  }
}

RtcString StatusBledu(std::string_view msg) {
  if (msg.substr(0, teksty::kUnableToConnect.size()) == teksty::kUnableToConnect)
    return teksty::kStatusBladPolaczenia;
  return RtcString(msg);
}

bool JestHostem(std::string_view user) noexcept { return user == teksty::kHost; }

RtcString ObetnijNazwe(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return RtcString(text);
}

RtcString PlikPolozenia(std::string_view programFile) {
  const size_t slash = programFile.rfind('/');
  const size_t dot = programFile.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    programFile = programFile.substr(0, dot);
  return RtcString(programFile) + ".ini";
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

}  // namespace zorvex
