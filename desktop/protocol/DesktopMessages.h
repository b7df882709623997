// The desktop messages between viewer and host, typed: one struct per call, one encoder
// (Encode) and one decoder (DecodeDesktopMessage) shared by both ends and the tools. No
// other file spells a call's name or field. Core: no Qt.
//
// Every message is a function call sent to one user (or the host's group "desk"). Names
// of calls are compared without letter case, as field names are.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "Clipboard.h"
#include "rtcInfo.h"

namespace zorvex::desktop_protocol {

// The host's two groups: a viewer is put into "idesk" for its own full picture, then into
// "desk", which gets every change.
inline constexpr std::string_view kDeskGroup = "desk";
inline constexpr std::string_view kInitDeskGroup = "idesk";

// viewer -> host: show me the desktop (also: send me a full picture again).
struct TOpenRequest {
  bool operator==(const TOpenRequest&) const = default;
};

// host -> viewer: screen data. Init (a full update) or Next (a change) and/or Cursor, each
// the code text of an update record; empty ones are not sent.
struct TScreenData {
  RtcString Init, Next, Cursor;
  // The screen update the viewer applies: Init before Next.
  const RtcString& Screen() const noexcept { return Init.empty() ? Next : Init; }
  bool operator==(const TScreenData&) const = default;
};

// both ways: the sender's clipboard as the code text of the clipboard data set; empty for
// an empty clipboard.
struct TClipboardData {
  RtcString Text;
  bool operator==(const TClipboardData&) const = default;
};

// viewer -> host: send me your clipboard.
struct TClipboardRequest {
  bool operator==(const TClipboardRequest&) const = default;
};

enum class TMouseAction { Move, Down, Up, Wheel };

// viewer -> host: a mouse event. Button 1 left, 2 right, 3 middle; WheelDelta as the
// window system reports it (120 a notch). A move always has a position; a press or
// release carries the position where it happened (the host may get one without).
struct TMouseEvent {
  TMouseAction Action = TMouseAction::Move;
  bool HasPosition = false;
  int X = 0, Y = 0;
  int Button = 0;
  int WheelDelta = 0;
  bool operator==(const TMouseEvent&) const = default;

  static TMouseEvent Move(int x, int y) { return {TMouseAction::Move, true, x, y, 0, 0}; }
  static TMouseEvent Down(int x, int y, int button) { return {TMouseAction::Down, true, x, y, button, 0}; }
  static TMouseEvent Up(int x, int y, int button) { return {TMouseAction::Up, true, x, y, button, 0}; }
  static TMouseEvent Wheel(int delta) { return {TMouseAction::Wheel, false, 0, 0, 0, delta}; }
};

enum class TKeyAction {
  Down,            // Key pressed
  Up,              // Key released
  LeftWinLetter,   // the letter Key typed while the viewer holds the left Windows key
  RightWinLetter,  // the same with the right Windows key
  Character,       // Char (Unicode) typed with Key, mapped on the viewer's layout
  Special          // the named action Name
};

// The named key actions a viewer sends (TKeyEvent::Special).
namespace special {
inline constexpr std::string_view kCtrlAltDel = "CAD";
inline constexpr std::string_view kCopy = "COPY";
inline constexpr std::string_view kAltTab = "AT";
inline constexpr std::string_view kShiftAltTab = "SAT";
inline constexpr std::string_view kCtrlAltTab = "CAT";
inline constexpr std::string_view kShiftCtrlAltTab = "SCAT";
inline constexpr std::string_view kHideDesktop = "HDESK";
inline constexpr std::string_view kShowDesktop = "SDESK";
inline constexpr std::string_view kLeftWin = "WIN";
inline constexpr std::string_view kRightWin = "RWIN";
}  // namespace special

// viewer -> host: a key event.
struct TKeyEvent {
  TKeyAction Action = TKeyAction::Down;
  uint16_t Key = 0;
  // Unicode. On the wire a character of code page 1250 travels as an 8-bit string, as it
  // always has; any other (the French ê, the Czech ů are) as a wide string of one unit.
  char16_t Char = 0;
  RtcString Name;
  bool operator==(const TKeyEvent&) const = default;

  static TKeyEvent Down(uint16_t key) { return {TKeyAction::Down, key, 0, {}}; }
  static TKeyEvent Up(uint16_t key) { return {TKeyAction::Up, key, 0, {}}; }
  static TKeyEvent WinLetter(bool right, uint16_t key) {
    return {right ? TKeyAction::RightWinLetter : TKeyAction::LeftWinLetter, key, 0, {}};
  }
  static TKeyEvent Character(char16_t ch, uint16_t key) { return {TKeyAction::Character, key, ch, {}}; }
  static TKeyEvent Special(std::string_view name) { return {TKeyAction::Special, 0, 0, RtcString(name)}; }
};

// viewer -> host: this viewer switched control on and wants it ("ctrl", no fields). A
// notice only: the host decides at once (and may ask the person at its desktop); a host
// that does not know the call ignores it, and the viewer needs no answer to go on.
struct TControlRequest {
  bool operator==(const TControlRequest&) const = default;
};

// Why a host refuses control (TControlRefused::Reason); a viewer shows them all alike and
// takes an unknown one as a refusal too.
namespace refusal {
inline constexpr std::string_view kNotAllowed = "rules";    // the host's rules (allow_control)
inline constexpr std::string_view kDenied = "denied";       // the person at the desktop said no
inline constexpr std::string_view kTimedOut = "timeout";    // nobody at the desktop answered
inline constexpr std::string_view kUnavailable = "unavailable";  // the host cannot put input in
}  // namespace refusal

// host -> viewer: the viewer's control messages are dropped ("nctrl", Reason in `r` when
// not empty). Sent once per desktop session, to a viewer that asked (TControlRequest) or
// sent its first control message; a viewer that does not know the call ignores it.
struct TControlRefused {
  RtcString Reason;
  bool operator==(const TControlRefused&) const = default;
};


// Sizes of the host key's parts (Ed25519), in bytes; on the wire each is hex.
inline constexpr size_t kHostKeyChallengeBytes = 32, kHostPublicKeyBytes = 32, kHostSignatureBytes = 64;

// viewer -> host: prove who you are. Challenge: fresh random bytes (hex) of this request.
// A host that does not know the call ignores it, as every peer ignores calls it does not
// know; a viewer asks it beside "desk", never inside it.
struct THostKeyRequest {
  RtcString Challenge;
  bool operator==(const THostKeyRequest&) const = default;
};

// host -> viewer: the host's public key and its signature of the challenge (hex), so a
// viewer that met this host before knows it is the same.
struct THostKeyProof {
  RtcString Key, Signature;
  bool operator==(const THostKeyProof&) const = default;
};

using TDesktopMessage = std::variant<TOpenRequest, TScreenData, TClipboardData, TClipboardRequest, TMouseEvent,
                                     TKeyEvent, TControlRequest, TControlRefused, THostKeyRequest, THostKeyProof>;

// The call of a message.
std::unique_ptr<TRtcFunctionInfo> Encode(const TDesktopMessage& message);

// What a received call is: a desktop message, a desktop call refused (Error says why:
// a field missing or of the wrong kind), or no desktop call at all (both empty).
struct TDesktopDecoded {
  std::optional<TDesktopMessage> Message;
  RtcString Error;
};
TDesktopDecoded DecodeDesktopMessage(const TRtcFunctionInfo& call);
// The same, moving the texts of a screen update out of call instead of copying them (call
// is left without them).
TDesktopDecoded TakeDesktopMessage(TRtcFunctionInfo& call);

// The call name of a message ("desk", "cbrd", ...), for log lines.
std::string_view CallName(const TDesktopMessage& message);
// A control message: one that acts on the host's input or clipboard (mouse, key,
// clipboard sent or asked for), which only viewers that may control send.
bool IsControl(const TDesktopMessage& message) noexcept;
bool IsClipboard(const TDesktopMessage& message) noexcept;

// --- the clipboard data set ("form" or "fmt", and "data" per block)

// The code text of the blocks; "" for none. Blocks without bytes are left out.
RtcString ClipboardCodeFromBlocks(const std::vector<TClipboardBlock>& blocks);
// The blocks of a clipboard data set's code text (none for ""); rows without a format are
// skipped. Raises the code reader's exception for a damaged text.
std::vector<TClipboardBlock> ClipboardBlocksFromCode(std::string_view Text);
// The size of a clipboard as its limit counts it: the text as UTF-8 with LF line ends
// (from block 13, else block 1; the other text blocks repeat it), plus the bytes of every
// block that is not text (pictures, named formats).
size_t ClipboardSize(const std::vector<TClipboardBlock>& blocks);
// The code text of the largest clipboard of limit bytes, at most (every line end doubled
// into CR LF, the text in UTF-16 and in code page 1250, the rows' framing): what a
// receiver must let in for such a clipboard to arrive.
size_t ClipboardCodeBound(size_t limit);

}  // namespace zorvex::desktop_protocol
