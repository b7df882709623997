/*
 * Turns a parsed settings file into THostSettings: each setting whose name the host knows
 * overwrites its field, so a later line wins over an earlier one, and names it does not know have
 * no effect here. Values outside their range go to the file's Refuse with a message naming the
 * accepted values. After the loop, the clipboard limit and the message limit are fitted to each
 * other. THostAccess answers who may watch and control, and Load falls back to the defaults when
 * no file is found.
 */
#include "HostSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "DesktopMessages.h"
#include "rtcPortalSettings.h"
#include "rtcSettingsFile.h"

namespace zorvex {

namespace {

bool Listed(const std::vector<RtcString>& names, std::string_view user) {
  return std::any_of(names.begin(), names.end(), [&](const RtcString& n) { return SameTextAscii(n, user); });
}

// "A, B C" -> {"A", "B", "C"}: names are separated by commas or blanks.
std::vector<RtcString> Names(std::string_view v) {
  std::vector<RtcString> out;
  RtcString name;
  // The appended comma flushes the last name, and empty pieces are dropped, so "A,,B " gives {"A",
  // "B"}.
  for (char c : std::string(v) + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) out.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return out;
}

int Number(std::string_view v, int lo, int hi, bool& ok) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars takes no leading blank or '+', and the end check refuses trailing text, so "60fps"
  // and " 60" both fail.
  ok = ec == std::errc() && p == v.data() + v.size() && n >= lo && n <= hi;
  return n;
}

// yes/true or no/false/empty; anything else is refused.
bool YesNo(const TRtcSettingsFile& file, const TRtcSetting& e, std::string_view name) {
  if (SameTextAscii(e.Value, "yes") || SameTextAscii(e.Value, "true")) return true;
  if (!(SameTextAscii(e.Value, "no") || SameTextAscii(e.Value, "false") || e.Value.empty()))
    file.Refuse(e, std::string(name) + ": yes or no expected");
  return false;
}

THostSettings FromFile(const TRtcSettingsFile& file) {
  THostSettings s;
  s.SourceFile = file.Source();
  // Set before the loop so that a clipboard_max_kib line starts from the portal's default and the
  // fitting after the loop has a value even without one.
  s.ClipboardMaxKib = TRtcPortalSettings::kDefaultClipboardKib;
  bool messageSet = false;
  for (const TRtcSetting& e : file.Settings()) {
    bool ok = true;
    if (SameTextAscii(e.Name, "allow_view")) {
      s.Access.ViewUsers = Names(e.Value);
    } else if (SameTextAscii(e.Name, "allow_control")) {
      // Each allow_control line starts from nothing: "yes" sets ControlAll, a list sets only
      // ControlUsers, and "no" or empty leaves both off.
      s.Access.ControlAll = false;
      s.Access.ControlUsers.clear();
      if (SameTextAscii(e.Value, "yes") || SameTextAscii(e.Value, "true"))
        s.Access.ControlAll = true;
      else if (!(SameTextAscii(e.Value, "no") || SameTextAscii(e.Value, "false") || e.Value.empty()))
        s.Access.ControlUsers = Names(e.Value);
    } else if (SameTextAscii(e.Name, "bits")) {
      s.Bits = Number(e.Value, 16, 32, ok);
      // The range check lets 17 to 31 through; this refuses them, so "24" fails like "8".
      if (ok && s.Bits != 16 && s.Bits != 32) ok = false;
      if (!ok) file.Refuse(e, "bits: 32 or 16 expected");
    } else if (SameTextAscii(e.Name, "fps")) {
      s.Fps = Number(e.Value, 1, 240, ok);
      if (!ok) file.Refuse(e, "fps: a whole number from 1 to 240 expected");
    } else if (SameTextAscii(e.Name, "max_put_kib")) {
      s.MaxPutKib = Number(e.Value, 4, 1 << 20, ok);
      if (!ok) file.Refuse(e, "max_put_kib: a whole number from 4 to 1048576 expected");
    } else if (SameTextAscii(e.Name, "max_message_kib")) {
      s.MaxMessageKib = Number(e.Value, 16, 65536, ok);
      if (!ok) file.Refuse(e, "max_message_kib: a whole number from 16 to 65536 expected");
      // Marks that the file chose the message limit, which decides below whether that limit or the
      // clipboard's gives way.
      messageSet = true;
    } else if (SameTextAscii(e.Name, "clipboard_max_kib")) {
      if (!ParseClipboardKib(e.Value, s.ClipboardMaxKib))
        file.Refuse(e, "clipboard_max_kib: a whole number from " + std::to_string(TRtcPortalSettings::kMinClipboardKib) +
                           " to " + std::to_string(TRtcPortalSettings::kMaxClipboardKib) + " expected");
    } else if (SameTextAscii(e.Name, "host_key")) {
      s.HostKeyFile = e.Value;
    } else if (SameTextAscii(e.Name, "record")) {
      s.RecordFolder = e.Value;
    } else if (SameTextAscii(e.Name, "record_keys")) {
      s.RecordKeys = YesNo(file, e, "record_keys");
    } else if (SameTextAscii(e.Name, "ask_view")) {
      s.Access.AskView = YesNo(file, e, "ask_view");
    } else if (SameTextAscii(e.Name, "ask_control")) {
      s.Access.AskControl = YesNo(file, e, "ask_control");
    } else if (SameTextAscii(e.Name, "indicator")) {
      s.Indicator = YesNo(file, e, "indicator") ? 1 : 0;
    } else if (SameTextAscii(e.Name, "ask_seconds")) {
      s.AskSeconds = Number(e.Value, 5, 600, ok);
      if (!ok) file.Refuse(e, "ask_seconds: a whole number from 5 to 600 expected");
    } else if (SameTextAscii(e.Name, "prompt_program")) {
      s.PromptProgram = e.Value;
    }
  }
  // A viewer's largest clipboard must get past the message limit.
  const auto needKib = [](int clipKib) {
    // Rounds the encoded size up to whole KiB: a bound of 1025 bytes needs 2.
    return static_cast<int>((desktop_protocol::ClipboardCodeBound(size_t(clipKib) * 1024) + 1023) / 1024);
  };
  if (!messageSet) {
    // The limit only grows here: it stays at least its default of 1024 KiB.
    s.MaxMessageKib = std::max(s.MaxMessageKib, needKib(s.ClipboardMaxKib));
  } else {
    // An explicit limit wins: the clipboard shrinks one KiB at a time until its bound fits, down
    // to 0 if none does.
    while (s.ClipboardMaxKib > 0 && needKib(s.ClipboardMaxKib) > s.MaxMessageKib) {
      --s.ClipboardMaxKib;
      s.ClipboardLowered = true;
    }
  }
  return s;
}

}  // namespace

bool THostAccess::MayView(std::string_view user) const {
  // An empty list admits every user.
  return ViewUsers.empty() || Listed(ViewUsers, user);
}

bool THostAccess::MayControl(std::string_view user) const {
  // ControlAll still needs MayView, so a viewer left out of allow_view never controls.
  return MayView(user) && (ControlAll || Listed(ControlUsers, user));
}

THostSettings THostSettings::Parse(std::string_view text, std::string_view source) {
  return FromFile(TRtcSettingsFile::Parse(text, source));
}

THostSettings THostSettings::Load(std::string_view programFile) {
  const RtcString path = TRtcPortalSettings::Locate(programFile);
  // No file: every default, with SourceFile empty.
  if (path.empty()) return THostSettings();
  return FromFile(TRtcSettingsFile::Read(path));
}

std::string DefaultHostKeyFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used; a relative or empty one falls through to HOME.
  if (state && *state == '/') return std::string(state) + "/zorvex/host_key";
  const char* home = std::getenv("HOME");
  // Without HOME the path is relative to the working folder.
  return std::string(home && *home ? home : ".") + "/.local/state/zorvex/host_key";
}

}  // namespace zorvex
