// The chat messages between members and the room's host, typed: one struct per call, one
// encoder (Encode) and one decoder (DecodeChatMessage); and the typing notices that travel
// inside a message's text, with their one reader (TypingNoticeOf) and writer. No other
// file spells a chat call's name or field. Core: no Qt.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "rtcInfo.h"

namespace zorvex::chat_protocol {

// The group every room lives in: the host's group of this name holds its members.
inline constexpr std::string_view kChatGroup = "chat";

// member -> host: let me into your room. From a host to a room's member it says that the
// host itself is in the room.
struct TJoinRequest {
  bool operator==(const TJoinRequest&) const = default;
};
// host -> group: User joined the room.
struct TMemberJoined {
  RtcString User;
  bool operator==(const TMemberJoined&) const = default;
};
// host -> group: User left the room.
struct TMemberLeft {
  RtcString User;
  bool operator==(const TMemberLeft&) const = default;
};
// A message. From a member to its host without From; relayed by the host to the group with
// From = the member; the host's own without From.
struct TChatText {
  RtcString Text;
  std::optional<RtcString> From;
  bool operator==(const TChatText&) const = default;
};

using TChatMessage = std::variant<TJoinRequest, TMemberJoined, TMemberLeft, TChatText>;

std::unique_ptr<TRtcFunctionInfo> Encode(const TChatMessage& message);

// What a received call is: a chat message, a chat call refused (Error says why), or no
// chat call at all (both empty).
struct TChatDecoded {
  std::optional<TChatMessage> Message;
  RtcString Error;
};
TChatDecoded DecodeChatMessage(const TRtcFunctionInfo& call);

// --- typing notices: a chat window sends every key as it is typed; one-character texts
// with a control character say what happens to the line being typed.
enum class TTypingKind {
  Started,    // typing began (sent instead of the characters while typing is hidden)
  Stopped,    // typing ended without a line
  Backspace,  // the last character of the line is taken back
  EndOfLine,  // the line is finished
  Character,  // Text is one more character of the line
  Line        // Text (two or more characters) is a whole line
};
struct TTypingNotice {
  TTypingKind Kind = TTypingKind::Line;
  RtcString Text;
  bool operator==(const TTypingNotice&) const = default;
};
// The notice a message's text is; nothing for the empty text.
std::optional<TTypingNotice> TypingNoticeOf(const RtcString& text);
// The text that carries a notice (Text for a character or a line).
RtcString TextOf(const TTypingNotice& notice);

}  // namespace zorvex::chat_protocol
