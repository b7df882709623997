// rdChatHistory: what the chat window's history pane holds, without drawing it: the lines
// with their colour and weight, the rule for the speaker's header line, the users' colour
// cycle, and the ".hst" file, real rich text (RTF) written and read by our own small
// writer and reader (colours, bold, the font; a file that is not RTF is read as plain text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// Colours as 0xRRGGBB.
namespace chatcolours {
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kGrey = 0x808080;
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kMaroon = 0x800000;
inline constexpr uint32_t kNavy = 0x000080;
inline constexpr uint32_t kGreen = 0x008000;
inline constexpr uint32_t kPurple = 0x800080;
inline constexpr uint32_t kTeal = 0x008080;
inline constexpr uint32_t kBox = 0xE0E0E0;     // the boxes' light grey
inline constexpr uint32_t kTitle = 0xC0DCC1;   // the title bar
inline constexpr uint32_t kMoneyGreen = 0xC0DCC0;
}  // namespace chatcolours

// One line of the history: one colour and one weight for the whole line.
struct THistoryLine {
  RtcWideString Text;
  uint32_t Colour = chatcolours::kBlack;
  bool Bold = false;
  bool operator==(const THistoryLine&) const = default;
};

// What a line of the history is for (the window's AddToHistory kinds).
enum class THistoryKind { Own = 0, Other = 1, Joined = 2, Left = 3 };

// The lines of the history pane and its last speaker. Threads: one at a time (the window's).
class TChatHistory {
 public:
  // Appends the lines for one entry and returns them (for the pane to show):
  // Own and Other: a header "User:" in grey when User is not the last speaker
  // (case-sensitive; User becomes it), then "   " + Text in Colour, bold for Other.
  // Joined and Left: the last speaker is forgotten; User + " " + Text in Colour.
  std::vector<THistoryLine> Add(const RtcWideString& User, const RtcWideString& Text, uint32_t Colour,
                                THistoryKind Kind);
  // Empties the lines and forgets the last speaker.
  void Clear();
  void ForgetSpeaker() { FLastSpeaker.clear(); }
  // Replaces the lines (a loaded file); the last speaker stays.
  void Replace(std::vector<THistoryLine> lines) { FLines = std::move(lines); }
  const std::vector<THistoryLine>& Lines() const noexcept { return FLines; }
  const RtcWideString& LastSpeaker() const noexcept { return FLastSpeaker; }
  // The lines' texts joined with CR LF.
  RtcWideString PlainText() const;

 private:
  std::vector<THistoryLine> FLines;
  RtcWideString FLastSpeaker;
};

// The users' header colours in turn: maroon, navy, green, purple, teal, then again.
class TChatColourCycle {
 public:
  uint32_t Next();
  void Restart() noexcept { FPosition = 0; }

 private:
  int FPosition = 0;
};

// The history file's font.
struct THistoryFont {
  std::string Name = "MS Sans Serif";  // UTF-8
  int HalfPoints = 20;                 // size in half points
  bool operator==(const THistoryFont&) const = default;
};

// The RTF text of the lines: code page 1250 (characters outside it as \u), a colour
// table, one paragraph per line with its colour and weight.
std::string WriteHistoryRtf(const std::vector<THistoryLine>& lines, const THistoryFont& font = {});

// What ReadHistoryFile found.
struct THistoryFile {
  std::vector<THistoryLine> Lines;
  THistoryFont Font;
  bool WasRtf = false;
};

// Reads a history file's bytes. Text that begins with "{\rtf" is read as RTF: paragraphs
// become lines, each with the colour and weight of its first character; groups that hold
// no text (font and style tables, pictures, "\*" destinations) are skipped; nesting deeper
// than kMaxRtfDepth is skipped. Anything else is plain text (UTF-8 when it is valid UTF-8,
// else code page 1250), one line per line break, in black. Never throws on bad input.
inline constexpr int kMaxRtfDepth = 200;
THistoryFile ReadHistoryFile(std::string_view bytes);

}  // namespace zorvex
