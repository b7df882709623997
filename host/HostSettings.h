// HostSettings: the settings of zorvex-host, from the same settings file as the other
// programs (zorvex.conf, found by TRtcPortalSettings::Locate), and who may do what.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// Who may watch and who may control the shared display. Names compare as the gateway
// compares them (without regard to ASCII letter case) and are checked on the sender's
// name as the gateway reports it.
struct THostAccess {
  std::vector<RtcString> ViewUsers;  // empty: every user of the gateway may watch
  bool ControlAll = false;           // every viewer may control
  std::vector<RtcString> ControlUsers;
  // The person at the shared desktop is asked too (HostConsent): before a viewer the
  // rules admit starts watching, and before one they let control takes control.
  bool AskView = false;
  bool AskControl = false;

  bool MayView(std::string_view user) const;
  // Mouse, keyboard and clipboard: only viewers that may watch too.
  bool MayControl(std::string_view user) const;
};

// The host's own names in zorvex.conf (the portal's gateway, secure_key and ca_file are
// TRtcPortalSettings'; other names are left to the programs that know them):
//   allow_view = NAME, NAME ...     who may watch (default: every user)
//   allow_control = no | yes | NAME, NAME ...   mouse, keyboard, clipboard (default no)
//   bits = 32 | 16                  pixels of the shared picture (16: 5-6-5, half the bytes;
//                                   default: the display's own, 16 on a 16-bit display)
//   fps = N                         at most N pictures a second (1 to 240; default 60)
//   max_put_kib = N                 screen data in one "Put" at most: below the gateway's
//                                   max_body_size (4 to 1048576; default 12288, for the
//                                   gateway's default of 16 MiB)
//   clipboard_max_kib = N           the largest clipboard either way, in KiB (the
//                                   viewers read the same name; TRtcPortalSettings)
//   max_message_kib = N             a viewer's message (a clipboard, a request) larger
//                                   than N KiB once inflated is dropped unread (16 to
//                                   65536; default: what the largest clipboard needs,
//                                   6 x clipboard_max_kib + 16, at least 1024). Set
//                                   lower, it lowers the clipboard's limit to fit
//   record = FOLDER                 record every viewer session into a file of its own
//                                   there (docs/recording.md; default: no recordings)
//   record_keys = no | yes          with record: the viewers' mouse and keys too (default
//                                   no: what viewers type may be passwords)
//   ask_view = no | yes             the person at the desktop allows each viewer first
//   ask_control = no | yes          ... and each viewer's control (default no for both)
//   ask_seconds = N                 unanswered questions are denied after N seconds (5 to
//                                   600; default 30)
//   indicator = yes | no            a window at the desktop names who watches and who
//                                   controls, with "Stop sharing" (default: yes when
//                                   ask_view or ask_control is on, else no)
//   prompt_program = PATH           the program that asks and shows the indicator
//                                   (default: zorvex-host-prompt next to zorvex-host)
//   host_key = FILE                 the host's key pair, made there at the first start
//                                   (default $XDG_STATE_HOME/zorvex/host_key, else
//                                   ~/.local/state/zorvex/host_key): viewers that met this
//                                   host know it again by it
//
// Threads: a value.
struct THostSettings {
  THostAccess Access;
  int Bits = 0;  // 0: the display's own
  int Fps = 60;
  int MaxPutKib = 12288;
  int MaxMessageKib = 1024;
  int ClipboardMaxKib = 4096;
  // max_message_kib lowered ClipboardMaxKib (the host says so as it starts).
  bool ClipboardLowered = false;
  std::string RecordFolder;  // empty: no recordings
  bool RecordKeys = false;
  int AskSeconds = 30;
  // -1: as ask_view and ask_control say; else 0 or 1.
  int Indicator = -1;
  std::string PromptProgram;  // empty: next to the host's program
  bool ShowIndicator() const { return Indicator < 0 ? Access.AskView || Access.AskControl : Indicator == 1; }
  std::string HostKeyFile;  // empty: the default (DefaultHostKeyFile)
  // The file the settings came from; empty when none was found.
  RtcString SourceFile;

  // Reads the file TRtcPortalSettings::Load would read for programFile (defaults when
  // none exists). Raises Exception «FILE:LINE: reason» for a value it refuses.
  static THostSettings Load(std::string_view programFile);
  static THostSettings Parse(std::string_view text, std::string_view source);
};

// Where the host keeps its key pair unless host_key says otherwise.
std::string DefaultHostKeyFile();

}  // namespace zorvex
