#include "DesktopMessages.h"

#include <algorithm>

#include "rtcConv.h"

namespace zorvex::desktop_protocol {

namespace {

// The calls and their fields.
constexpr std::string_view kDesk = "desk", kClipboard = "cbrd", kGetClipboard = "gcbrd", kMouse = "mouse",
                           kKey = "key", kControl = "ctrl", kNoControl = "nctrl", kHostKey = "hkey";
constexpr const char *kInit = "init", *kNext = "next", *kCursor = "cur", *kText = "s", *kX = "x", *kY = "y",
                  *kDown = "d", *kUp = "u", *kWheel = "w", *kLeftWin = "lw", *kRightWin = "rw",
                  *kChar = "p", *kCharKey = "k", *kReason = "r", *kChallenge = "c", *kPublicKey = "k", *kSignature = "s";

// Coordinates and wheel distances outside this range are no screen's; larger numbers are
// held to it so that no arithmetic on them overflows.
constexpr int64_t kMaxCoordinate = 1000000;

bool IsText(const TRtcRecord& r, const char* name) {
  const TRtcValueKind k = r.GetType(name);
  return k == vt_String || k == vt_Text || k == vt_WideString;
}

RtcString Text(const TRtcRecord& r, const char* name) { return IsText(r, name) ? r.GetString(name) : RtcString(); }

// The same text, moved out of the record where it is stored as a string (screen updates
// are the largest texts: they are not copied on their way to the decoder).
RtcString TakeText(TRtcRecord& r, const char* name) {
  if (!IsText(r, name)) return {};
  TRtcValueObject* o = r.GetObject(name);
  if (auto* holder = dynamic_cast<TRtcValue*>(o)) o = holder->GetObject();
  if (auto* s = dynamic_cast<TRtcStringValue*>(o)) return s->Take();
  return r.GetString(name);
}

bool IsInt(const TRtcRecord& r, const char* name) {
  const TRtcValueKind k = r.GetType(name);
  return k == vt_Integer || k == vt_LargeInt;
}

int Int(const TRtcRecord& r, const char* name) {
  return static_cast<int>(std::clamp<int64_t>(r.GetLargeInt(name), -kMaxCoordinate, kMaxCoordinate));
}

TDesktopDecoded Refused(std::string_view call, const std::string& why) {
  return {std::nullopt, "\"" + RtcString(call) + "\" refused: " + why};
}

TDesktopDecoded DecodeMouse(const TRtcFunctionInfo& c) {
  TMouseEvent m;
  if (IsInt(c, kX) != IsInt(c, kY)) return Refused(kMouse, "x and y come together");
  m.HasPosition = IsInt(c, kX);
  if (m.HasPosition) {
    m.X = Int(c, kX);
    m.Y = Int(c, kY);
  }
  const auto button = [&](const char* f, TMouseAction a) -> std::optional<std::string> {
    m.Action = a;
    m.Button = Int(c, f);
    if (m.Button < 1 || m.Button > 3) return "button " + std::to_string(m.Button) + " is not 1, 2 or 3";
    return std::nullopt;
  };
  std::optional<std::string> error;
  if (IsInt(c, kDown)) error = button(kDown, TMouseAction::Down);
  else if (IsInt(c, kUp)) error = button(kUp, TMouseAction::Up);
  else if (IsInt(c, kWheel)) {
    m.Action = TMouseAction::Wheel;
    m.WheelDelta = Int(c, kWheel);
  } else if (!m.HasPosition) {
    return Refused(kMouse, "no x and y, d, u or w");
  }
  if (error) return Refused(kMouse, *error);
  return {m, {}};
}

TDesktopDecoded DecodeKey(const TRtcFunctionInfo& c) {
  const auto key = [&](const char* f) { return static_cast<uint16_t>(std::clamp<int64_t>(c.GetLargeInt(f), 0, 0xFFFF)); };
  if (IsInt(c, kDown)) return {TKeyEvent::Down(key(kDown)), {}};
  if (IsInt(c, kUp)) return {TKeyEvent::Up(key(kUp)), {}};
  if (IsInt(c, kLeftWin)) return {TKeyEvent::WinLetter(false, key(kLeftWin)), {}};
  if (IsInt(c, kRightWin)) return {TKeyEvent::WinLetter(true, key(kRightWin)), {}};
  if (IsText(c, kChar)) {
    // An 8-bit string is code page 1250; a wide string or a text carries any character.
    const RtcWideString ch = c.GetType(kChar) == vt_String ? AnsiToWide(c.GetString(kChar)) : c.GetWideString(kChar);
    if (ch.size() != 1 || ch[0] < 0x20 || (ch[0] >= 0xD800 && ch[0] < 0xE000))
      return Refused(kKey, "p is not one character");
    return {TKeyEvent::Character(ch[0], IsInt(c, kCharKey) ? key(kCharKey) : 0), {}};
  }
  if (c.GetType(kText) == vt_String) return {TKeyEvent::Special(c.GetString(kText)), {}};
  return Refused(kKey, "no d, u, lw, rw, p or s");
}

}  // namespace

std::unique_ptr<TRtcFunctionInfo> Encode(const TDesktopMessage& message) {
  struct TEncoder {
    std::unique_ptr<TRtcFunctionInfo> operator()(const TOpenRequest&) const {
      return std::make_unique<TRtcFunctionInfo>(kDesk);
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TScreenData& d) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kDesk);
      if (!d.Init.empty()) fn->SetString(kInit, d.Init);
      if (!d.Next.empty()) fn->SetString(kNext, d.Next);
      if (!d.Cursor.empty()) fn->SetString(kCursor, d.Cursor);
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TClipboardData& d) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kClipboard);
      if (!d.Text.empty()) fn->SetString(kText, d.Text);  // an empty clipboard has no field
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TClipboardRequest&) const {
      return std::make_unique<TRtcFunctionInfo>(kGetClipboard);
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TMouseEvent& m) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kMouse);
      if (m.Action == TMouseAction::Down) fn->SetInteger(kDown, m.Button);
      else if (m.Action == TMouseAction::Up) fn->SetInteger(kUp, m.Button);
      else if (m.Action == TMouseAction::Wheel) fn->SetInteger(kWheel, m.WheelDelta);
      if (m.HasPosition || m.Action == TMouseAction::Move) {
        fn->SetInteger(kX, m.X);
        fn->SetInteger(kY, m.Y);
      }
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TKeyEvent& k) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kKey);
      switch (k.Action) {
        case TKeyAction::Down: fn->SetInteger(kDown, k.Key); break;
        case TKeyAction::Up: fn->SetInteger(kUp, k.Key); break;
        case TKeyAction::LeftWinLetter: fn->SetInteger(kLeftWin, k.Key); break;
        case TKeyAction::RightWinLetter: fn->SetInteger(kRightWin, k.Key); break;
        case TKeyAction::Character: {
          // Code page 1250 where the character has one: what every peer reads.
          const RtcString ansi = WideToAnsi(std::u16string_view(&k.Char, 1));
          if (ansi.size() == 1 && AnsiToWide(ansi) == std::u16string_view(&k.Char, 1))
            fn->SetString(kChar, ansi);
          else
            fn->SetWideString(kChar, std::u16string_view(&k.Char, 1));
          fn->SetInteger(kCharKey, k.Key);
          break;
        }
        case TKeyAction::Special: fn->SetString(kText, k.Name); break;
      }
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TControlRequest&) const {
      return std::make_unique<TRtcFunctionInfo>(kControl);
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const TControlRefused& r) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kNoControl);
      if (!r.Reason.empty()) fn->SetString(kReason, r.Reason);
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const THostKeyRequest& r) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kHostKey);
      fn->SetString(kChallenge, r.Challenge);
      return fn;
    }
    std::unique_ptr<TRtcFunctionInfo> operator()(const THostKeyProof& p) const {
      auto fn = std::make_unique<TRtcFunctionInfo>(kHostKey);
      fn->SetString(kPublicKey, p.Key);
      fn->SetString(kSignature, p.Signature);
      return fn;
    }
  };
  return std::visit(TEncoder{}, message);
}

namespace {

TDesktopDecoded Decode(const TRtcFunctionInfo& call, TRtcFunctionInfo* taken) {
  const RtcString& name = call.FunctionName;
  if (SameTextAscii(name, kDesk)) {
    if (call.FieldCount() == 0) return {TOpenRequest{}, {}};
    TScreenData d = taken ? TScreenData{TakeText(*taken, kInit), TakeText(*taken, kNext), TakeText(*taken, kCursor)}
                          : TScreenData{Text(call, kInit), Text(call, kNext), Text(call, kCursor)};
    if (d.Init.empty() && d.Next.empty() && d.Cursor.empty()) return Refused(kDesk, "no init, next or cur text");
    return {std::move(d), {}};
  }
  if (SameTextAscii(name, kClipboard)) {
    if (call.GetType(kText) != vt_Null && !IsText(call, kText)) return Refused(kClipboard, "s is not a text");
    return {TClipboardData{Text(call, kText)}, {}};
  }
  if (SameTextAscii(name, kGetClipboard)) return {TClipboardRequest{}, {}};
  if (SameTextAscii(name, kMouse)) return DecodeMouse(call);
  if (SameTextAscii(name, kKey)) return DecodeKey(call);
  if (SameTextAscii(name, kControl)) return {TControlRequest{}, {}};
  if (SameTextAscii(name, kNoControl)) {
    if (call.GetType(kReason) != vt_Null && !IsText(call, kReason)) return Refused(kNoControl, "r is not a text");
    return {TControlRefused{Text(call, kReason)}, {}};
  }
  if (SameTextAscii(name, kHostKey)) {
    // Hex texts of a fixed size at most: nothing larger is read further.
    const auto hex = [&](const char* f, size_t size) {
      const RtcString t = Text(call, f);
      return t.size() == size && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
             })
                 ? t
                 : RtcString();
    };
    if (IsText(call, kChallenge)) {
      const RtcString c = hex(kChallenge, 2 * kHostKeyChallengeBytes);
      if (c.empty()) return Refused(kHostKey, "c is not a challenge");
      return {THostKeyRequest{c}, {}};
    }
    const RtcString k = hex(kPublicKey, 2 * kHostPublicKeyBytes), s = hex(kSignature, 2 * kHostSignatureBytes);
    if (k.empty() || s.empty()) return Refused(kHostKey, "no c, or no k and s of their sizes");
    return {THostKeyProof{k, s}, {}};
  }
  return {};
}

}  // namespace

TDesktopDecoded DecodeDesktopMessage(const TRtcFunctionInfo& call) { return Decode(call, nullptr); }

TDesktopDecoded TakeDesktopMessage(TRtcFunctionInfo& call) { return Decode(call, &call); }

std::string_view CallName(const TDesktopMessage& message) {
  static constexpr std::string_view names[] = {kDesk,  kDesk,    kClipboard,  kGetClipboard, kMouse,
                                               kKey,   kControl, kNoControl, kHostKey,      kHostKey};
  return names[message.index()];
}

bool IsClipboard(const TDesktopMessage& message) noexcept {
  return std::holds_alternative<TClipboardData>(message) || std::holds_alternative<TClipboardRequest>(message);
}

bool IsControl(const TDesktopMessage& message) noexcept {
  return IsClipboard(message) || std::holds_alternative<TMouseEvent>(message) ||
         std::holds_alternative<TKeyEvent>(message);
}

RtcString ClipboardCodeFromBlocks(const std::vector<TClipboardBlock>& blocks) {
  TRtcDataSet ds;
  for (const TClipboardBlock& b : blocks) {
    if (b.Data.empty()) continue;
    ds.Append();
    if (!b.Name.empty()) ds.SetString("form", b.Name);
    else ds.SetInteger("fmt", static_cast<int32_t>(b.Format));
    ds.SetString("data", b.Data);
  }
  // An empty clipboard is the empty text, as in the clipboard memory.
  return ds.RowCount() == 0 ? RtcString() : ds.ToCode();
}

std::vector<TClipboardBlock> ClipboardBlocksFromCode(std::string_view Text) {
  std::vector<TClipboardBlock> blocks;
  if (Text.empty()) return blocks;
  std::unique_ptr<TRtcDataSet> ds = DataSetFromCode(Text);
  for (int row = 0; row < ds->RowCount(); ++row) {
    ds->SetRow(row);
    TClipboardBlock b;
    b.Name = ds->GetType("form") == vt_Null ? RtcString() : ds->GetString("form");
    if (b.Name.empty()) {
      if (ds->GetType("fmt") == vt_Null) continue;  // no format to put it under
      b.Format = static_cast<uint32_t>(ds->GetInteger("fmt"));
      if (b.Format == 0) continue;
    }
    b.Data = ds->GetType("data") == vt_Null ? RtcString() : ds->GetString("data");
    blocks.push_back(std::move(b));
  }
  return blocks;
}

namespace {

// The UTF-8 bytes of UTF-16 text up to its first 0 unit, a CR before LF not counted.
size_t Utf8Length(std::u16string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    n += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c < 0xE000) ? 2 : 3;  // a pair: 4
  }
  return n;
}

bool IsTextFormat(const TClipboardBlock& b) {
  return b.Name.empty() && (b.Format == cfText || b.Format == cfOemText || b.Format == cfUnicodeText ||
                            b.Format == cfLocale);
}

}  // namespace

size_t ClipboardSize(const std::vector<TClipboardBlock>& blocks) {
  size_t size = 0;
  const TClipboardBlock* text = nullptr;
  for (const TClipboardBlock& b : blocks) {
    if (!IsTextFormat(b)) size += b.Data.size();
    else if (b.Format == cfUnicodeText) text = &b;
    else if (b.Format == cfText && (!text || text->Format != cfUnicodeText)) text = &b;
  }
  if (!text) return size;
  if (text->Format == cfUnicodeText) {
    std::u16string wide(text->Data.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<uint8_t>(text->Data[2 * i]) |
                                      static_cast<uint8_t>(text->Data[2 * i + 1]) << 8);
    return size + Utf8Length(wide);
  }
  return size + Utf8Length(AnsiToWide(std::string_view(text->Data.c_str())));
}

size_t ClipboardCodeBound(size_t limit) {
  // n bytes of UTF-8 are at most n units; each may be a LF that becomes CR LF: 4n bytes of
  // UTF-16 and 2n of code page 1250. Other formats count byte for byte.
  return 6 * limit + 16 * 1024;
}

}  // namespace zorvex::desktop_protocol
