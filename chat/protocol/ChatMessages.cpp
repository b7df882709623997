/*
 * Turns the typed chat messages into function-call records and back, and maps a message's text to
 * a typing notice and back. Encode picks the call by variant alternative: "msg" carries the text
 * in s and the sender in user, while "chat" is a join request with no field, a member joined with
 * add, or a member left with rem. DecodeChatMessage reverses this from the call's name and which
 * fields hold strings.
 */
#include "ChatMessages.h"

namespace zorvex::chat_protocol {

namespace {

constexpr std::string_view kChat = "chat", kMsg = "msg";
constexpr const char *kAdd = "add", *kRemove = "rem", *kText = "s", *kUser = "user";

// Single characters that mark a notice; kStopped is a NUL, so a one-character text holding '\0'
// means typing stopped.
constexpr char kStarted = '\x01', kStopped = '\0', kBackspace = '\x08', kEndOfLine = '\r';

bool IsText(const TRtcRecord& r, const char* name) {
  const TRtcValueKind k = r.GetType(name);
  return k == vt_String || k == vt_Text || k == vt_WideString;
}

}  // namespace

std::unique_ptr<TRtcFunctionInfo> Encode(const TChatMessage& message) {
  struct TEncoder {
    std::unique_ptr<TRtcFunctionInfo> operator()(const TJoinRequest&) const {
      return std::make_unique<TRtcFunctionInfo>(kChat);
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TMemberJoined& m) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kChat);
      fn->SetString(kAdd, m.User);
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TMemberLeft& m) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kChat);
      fn->SetString(kRemove, m.User);
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TChatText& m) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kMsg);
      fn->SetString(kText, m.Text);
      if (m.From) fn->SetString(kUser, *m.From);
      return fn;
    }
  };
  // std::visit calls the operator that matches the message's active alternative.
  return std::visit(TEncoder{}, message);
}

TChatDecoded DecodeChatMessage(const TRtcFunctionInfo& call) {
  if (SameTextAscii(call.FunctionName, kMsg)) {
    // A message of the wrong shape is dropped; it never ends the processing of others.
    if (!IsText(call, kText)) return {std::nullopt, "\"msg\" refused: no text s"};
    TChatText m{call.GetString(kText), std::nullopt};
    // Unlike s, which may be any of three text kinds, user is taken only as a plain string; any
    // other kind leaves From empty but the message is still accepted.
    if (call.GetType(kUser) == vt_String) m.From = call.GetString(kUser);
    return {std::move(m), {}};
  }
  // add is checked before rem, so a call carrying both decodes as a join. A "chat" call with
  // neither, or with them as non-strings, is a join request.
  if (SameTextAscii(call.FunctionName, kChat)) {
    if (call.GetType(kAdd) == vt_String) return {TMemberJoined{call.GetString(kAdd)}, {}};
    if (call.GetType(kRemove) == vt_String) return {TMemberLeft{call.GetString(kRemove)}, {}};
    return {TJoinRequest{}, {}};
  }
  // Neither Message nor Error is set: the call is not a chat call.
  return {};
}

std::optional<TTypingNotice> TypingNoticeOf(const RtcString& text) {
  if (text.empty()) return std::nullopt;
  // Any text of two or more characters is a line, even one starting with a control character; for
  // example, "\x01a" gives Line.
  if (text.size() > 1) return TTypingNotice{TTypingKind::Line, text};
  switch (text[0]) {
    case kStarted: return TTypingNotice{TTypingKind::Started, {}};
    case kStopped: return TTypingNotice{TTypingKind::Stopped, {}};
    case kBackspace: return TTypingNotice{TTypingKind::Backspace, {}};
    case kEndOfLine: return TTypingNotice{TTypingKind::EndOfLine, {}};
    default: return TTypingNotice{TTypingKind::Character, text};
  }
}

RtcString TextOf(const TTypingNotice& notice) {
  switch (notice.Kind) {
    case TTypingKind::Started: return RtcString(1, kStarted);
    case TTypingKind::Stopped: return RtcString(1, kStopped);
    case TTypingKind::Backspace: return RtcString(1, kBackspace);
    case TTypingKind::EndOfLine: return RtcString(1, kEndOfLine);
    case TTypingKind::Character:
    case TTypingKind::Line: break;
  }
  // Character and Line carry their text unchanged, so TextOf(*TypingNoticeOf(t)) gives t back for
  // every non-empty t.
  return notice.Text;
}

}  // namespace zorvex::chat_protocol
