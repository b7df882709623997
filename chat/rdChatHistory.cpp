/*
 * Keeps a chat room's history as coloured, possibly bold lines, writes those lines as an RTF
 * document, and reads a history file back as either RTF or plain text. TChatHistory::Add turns
 * each message into one or two lines and adds a grey speaker header only when the speaker changes.
 * TChatColourCycle hands out colours in a fixed rotation. WriteHistoryRtf emits a font table, a
 * colour table in first-use order and one paragraph per line, and TRtfReader walks the same shapes
 * back with a stack of group states. ReadHistoryFile picks the RTF reader when the text after an
 * optional BOM and leading whitespace starts with "{\rtf"; otherwise ReadPlain decodes UTF-8 or
 * code-page text and splits it into lines.
 */
#include "rdChatHistory.h"

#include <cctype>
#include <cstdio>

#include "rtcConv.h"

namespace zorvex {

// ---------------------------------------------------------------------------------------
// TChatHistory

std::vector<THistoryLine> TChatHistory::Add(const RtcWideString& User, const RtcWideString& Text, uint32_t Colour,
                                             THistoryKind Kind) {
  // Only this call's new lines are returned; the same lines are also appended to FLines below.
  std::vector<THistoryLine> added;
  switch (Kind) {
    case THistoryKind::Own:
    case THistoryKind::Other:
      // The grey "User:" header is added only when the speaker changes: two messages in a row from
      // one speaker give "Name:", "   hi", "   there".
      if (User != FLastSpeaker) {
        FLastSpeaker = User;
        added.push_back({User + u":", chatcolours::kGrey, false});
      }
      // Message lines are indented by three spaces and are bold only for other members' messages.
      added.push_back({u"   " + Text, Colour, Kind == THistoryKind::Other});
      break;
    case THistoryKind::Joined:
    case THistoryKind::Left:
      // A join or leave line clears the last speaker, so the next message repeats its speaker's
      // header even if that person spoke just before.
      FLastSpeaker.clear();
      added.push_back({User + u" " + Text, Colour, false});
      break;
  }
  FLines.insert(FLines.end(), added.begin(), added.end());
  return added;
}

void TChatHistory::Clear() {
  FLines.clear();
  FLastSpeaker.clear();
}

// Lines are joined with "\r\n" and no break follows the last one; an empty history gives an empty
// text.
RtcWideString TChatHistory::PlainText() const {
  RtcWideString text;
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (i) text += u"\r\n";
    text += FLines[i].Text;
  }
  return text;
}

uint32_t TChatColourCycle::Next() {
  static constexpr uint32_t kCycle[] = {chatcolours::kMaroon, chatcolours::kNavy, chatcolours::kGreen,
                                        chatcolours::kPurple, chatcolours::kTeal};
  // FPosition advances modulo 5, so after the fifth colour the cycle starts over at the first
  // entry.
  const uint32_t c = kCycle[FPosition];
  FPosition = (FPosition + 1) % 5;
  return c;
}

// ---------------------------------------------------------------------------------------
// Writer

namespace {

// Writes a byte as the RTF escape \'hh in lower-case hex; for example, 0xE9 becomes \'e9.
void Hex2(std::string& out, unsigned char b) {
  static const char* hex = "0123456789abcdef";
  out += "\\'";
  out += hex[b >> 4];
  out += hex[b & 15];
}

// Text in RTF: ASCII as it stands (with the three special characters escaped), characters
// of code page 1250 as \'hh, others as \uN followed by '?' for readers without Unicode.
void Escape(std::string& out, std::u16string_view text) {
  for (char16_t c : text) {
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c < 0x20) {
      // Control characters have no place in a line; the reader never gives them back.
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const RtcString ansi = WideToAnsi(std::u16string_view(&c, 1));
      if (ansi.size() == 1 && ansi[0] != '?') {
        Hex2(out, static_cast<unsigned char>(ansi[0]));
      } else {
        out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
      }
    }
  }
}

}  // namespace

std::string WriteHistoryRtf(const std::vector<THistoryLine>& lines, const THistoryFont& font) {
  // The colour table: every colour the lines use, in order of first use.
  std::vector<uint32_t> colours;
  // Returns c's 1-based position in the colour table, appending c on first sight. Position 0 is
  // the empty entry the table starts with, which stands for the default colour.
  const auto index = [&colours](uint32_t c) {
    for (size_t i = 0; i < colours.size(); ++i)
      if (colours[i] == c) return static_cast<int>(i) + 1;
    colours.push_back(c);
    return static_cast<int>(colours.size());
  };
  // Filling the table before the header is written fixes every index; the second pass through
  // index only finds colours already present.
  for (const THistoryLine& l : lines) index(l.Colour);

  std::string out = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\deflang1045{\\fonttbl{\\f0\\fnil\\fcharset238 ";
  Escape(out, Utf8ToWide(font.Name));
  out += ";}}\r\n{\\colortbl ;";
  for (uint32_t c : colours) {
    // Each colour is 0xRRGGBB; for example, 0x123456 is written \red18\green52\blue86.
    out += "\\red" + std::to_string((c >> 16) & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string(c & 0xFF) + ";";
  }
  // \fs is in half-points; a size of zero or less falls back to 20, that is 10 points.
  out += "}\r\n\\viewkind4\\uc1\\pard\\f0\\fs" + std::to_string(font.HalfPoints > 0 ? font.HalfPoints : 20) + "\r\n";
  for (const THistoryLine& l : lines) {
    // \b0 is written explicitly because bold set on one paragraph would otherwise carry over into
    // the next within the same group.
    out += "\\cf" + std::to_string(index(l.Colour)) + (l.Bold ? "\\b " : "\\b0 ");
    Escape(out, l.Text);
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

// ---------------------------------------------------------------------------------------
// Reader

namespace {

// Code page 1252 at 0x80..0x9F (the rest of the upper half is Latin-1).
constexpr char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// ASCII passes through unchanged. Under code page 1250 the byte goes through AnsiToWide, and under
// 1252 bytes below 0xA0 come from the table. Any other byte becomes the code point of the same
// value.
char16_t ByteToChar(unsigned char b, int codePage) {
  if (b < 0x80) return b;
  if (codePage == 1250) return AnsiToWide(std::string_view(reinterpret_cast<const char*>(&b), 1))[0];
  if (codePage == 1252 && b < 0xA0) return k1252[b - 0x80];
  return b;
}

// Groups whose content is never text of the document.
bool SkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {
      "stylesheet", "info",       "pict",     "header",    "headerl",    "headerr",    "headerf",
      "footer",     "footerl",    "footerr",  "footerf",   "object",     "listtable",  "listoverridetable",
      "rsidtbl",    "generator",  "themedata", "colorschememapping", "latentstyles", "datastore",
      "xmlnstbl",   "filetbl",    "revtbl",   "fldinst",   "footnote",   "field_inst", "nonshppict",
      "mmathPr",    "pgdsctbl",   "private",  "bkmkstart", "bkmkend",    "template",   "userprops"};
  // Each name is compared exactly, including letter case.
  for (std::string_view s : kSkipped)
    if (s == word) return true;
  return false;
}

// Reads RTF as a stream of groups, control words, control symbols and characters. A stack holds
// one State per open group; a new group's state is copied from its parent on '{' and dropped on
// '}', so a destination or formatting set inside a group ends with it. Text characters build the
// current line, which \par and similar words close, while the font and colour tables feed separate
// fields.
class TRtfReader {
 public:
  explicit TRtfReader(std::string_view text) : in_(text) {}

  THistoryFile Read() {
    THistoryFile file;
    file.WasRtf = true;
    // The root state sits below the document's own group, so the document's closing brace leaves
    // one state and ends the loop.
    State root;
    stack_.push_back(root);
    while (pos_ < in_.size() && !stack_.empty()) {
      const char c = in_[pos_++];
      if (c == '{') {
        State s = stack_.back();
        s.groupStart = true;
        s.depth = stack_.back().depth + 1;
        // Groups deeper than kMaxRtfDepth are skipped entirely, but their braces still nest so the
        // reader stays in step.
        if (s.depth > kMaxRtfDepth) s.dest = Dest::Skip;
        stack_.push_back(s);
      } else if (c == '}') {
        // Text after the document's final brace is ignored.
        if (!EndGroup()) break;
      } else if (c == '\\') {
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        // line breaks of the file are not text
      } else {
        Char(static_cast<unsigned char>(c));
      }
    }
    // A document cut short keeps what it has.
    if (lineOpen_) EndLine();
    file.Lines = std::move(lines_);
    // The font name and size replace the THistoryFile defaults only when the file supplied them.
    if (!fontName_.empty()) file.Font.Name = fontName_;
    if (fontSize_ > 0) file.Font.HalfPoints = fontSize_;
    return file;
  }

 private:
  enum class Dest { Text, Skip, FontTable, ColourTable };
  struct State {
    Dest dest = Dest::Text;
    int colour = 0;
    bool bold = false;
    int uc = 1;
    int depth = 0;
    bool groupStart = false;  // nothing read in this group yet
    bool starred = false;     // "\*" seen at the group's start
  };

  State& Top() { return stack_.back(); }

  // False at the end of the document's group.
  bool EndGroup() {
    stack_.pop_back();
    return stack_.size() > 1;
  }

  void ControlWord() {
    // A backslash at the very end of the input is ignored.
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    // A non-letter after the backslash is a one-character control symbol such as \' or \{.
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      Symbol(c);
      return;
    }
    std::string word;
    // Words are cut at 32 letters, and any letters after that are read as text.
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && word.size() < 32)
      word += in_[pos_++];
    bool hasParam = false;
    bool negative = false;
    long long param = 0;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      // Only the first 10 digits count, and further digits are consumed but ignored; for example,
      // \fs123456789012 reads as 1234567890.
      if (digits++ < 10) param = param * 10 + (in_[pos_] - '0');
      hasParam = true;
      ++pos_;
    }
    if (negative) param = -param;
    // One space after a control word is its delimiter, not text, so "\b hello" yields a bold
    // "hello".
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    Word(word, hasParam, static_cast<long>(param));
  }

  void Symbol(char c) {
    const bool start = Top().groupStart;
    Top().groupStart = false;
    switch (c) {
      case '\'': {
        // A \' with fewer than two characters left ends the reading.
        if (pos_ + 2 > in_.size()) {
          pos_ = in_.size();
          return;
        }
        const std::string hex(in_.substr(pos_, 2));
        pos_ += 2;
        char* end = nullptr;
        const long b = std::strtol(hex.c_str(), &end, 16);
        // Anything other than two hex digits is dropped together with the two characters read.
        if (end != hex.c_str() + 2) return;
        Char(static_cast<unsigned char>(b));
        return;
      }
      case '\\':
      case '{':
      case '}':
        Char(static_cast<unsigned char>(c));
        return;
      case '~':
        Unit(u'\u00A0');
        return;
      case '_':
        Unit(u'-');
        return;
      case '*':
        // \* counts only as a group's first token. It restores groupStart so the next control word
        // is still read as the group's destination, and an unknown starred destination such as
        // {\*\xyz ...} is then skipped.
        if (start) {
          Top().starred = true;
          Top().groupStart = true;
        }
        return;
      case '\r':
      case '\n':
        // A backslash before a line break acts as \par.
        Word("par", false, 0);
        return;
      default:
        return;  // "\-" optional hyphen and unknown symbols show nothing
    }
  }

  void Word(const std::string& w, bool hasParam, long p) {
    State& s = Top();
    const bool start = s.groupStart;
    s.groupStart = false;
    if (start) {
      // fonttbl and colortbl are recognised only as a group's first word, and they win over a \*
      // before them.
      if (w == "fonttbl") {
        s.dest = Dest::FontTable;
        return;
      }
      if (w == "colortbl") {
        s.dest = Dest::ColourTable;
        red_ = green_ = blue_ = 0;
        return;
      }
      if (s.starred || SkippedDestination(w)) {
        s.dest = Dest::Skip;
        return;
      }
    }
    // Skip groups, and nested groups that inherit Skip, ignore every word.
    if (s.dest == Dest::Skip) return;
    if (s.dest == Dest::ColourTable) {
      // Components are masked to 0..255 and held until the ';' that ends the entry in Char.
      if (w == "red") red_ = static_cast<int>(p) & 0xFF;
      if (w == "green") green_ = static_cast<int>(p) & 0xFF;
      if (w == "blue") blue_ = static_cast<int>(p) & 0xFF;
      return;
    }
    if (s.dest == Dest::FontTable) {
      // \f selects which font entry the following name bytes belong to; a bare \f means entry 0.
      if (w == "f") fontEntry_ = hasParam ? p : 0;
      return;
    }
    if (skip_ > 0) {
      // A control word stands for one of the characters after \u.
      --skip_;
      return;
    }
    if (w == "par" || w == "line" || w == "sect" || w == "page") {
      // A paragraph with no text still yields a line, so blank lines survive a round trip through
      // WriteHistoryRtf.
      if (!lineOpen_) StartLine();
      EndLine();
    } else if (w == "tab") {
      Unit(u'\t');
    } else if (w == "cf") {
      s.colour = hasParam ? static_cast<int>(p) : 0;
    } else if (w == "b") {
      // \b or \b1 turns bold on, and \b0 turns it off.
      s.bold = !hasParam || p != 0;
    } else if (w == "plain") {
      s.bold = false;
      s.colour = 0;
    } else if (w == "uc") {
      s.uc = p < 0 ? 0 : static_cast<int>(p > 10 ? 10 : p);
    } else if (w == "u" && hasParam && p >= -32768 && p <= 65535) {
      // Negative values wrap into 0..65535 to match the writer's signed output; the next uc
      // characters are then skipped as fallback.
      Unit(static_cast<char16_t>(p < 0 ? p + 65536 : p));
      skip_ = s.uc;
    } else if (w == "ansicpg" && hasParam) {
      // The code page set here decides how later \'hh escapes and raw bytes become characters.
      codePage_ = static_cast<int>(p);
    } else if (w == "deff" && hasParam) {
      defaultFont_ = p;
    } else if (w == "fs" && hasParam && p > 0 && p < 4000) {
      // Only the first usable \fs is kept; later size changes in the text are ignored.
      if (fontSize_ == 0) fontSize_ = static_cast<int>(p);
    } else if (w == "emdash") {
      Unit(u'\u2014');
    } else if (w == "endash") {
      Unit(u'\u2013');
    } else if (w == "bullet") {
      Unit(u'\u2022');
    } else if (w == "lquote") {
      Unit(u'\u2018');
    } else if (w == "rquote") {
      Unit(u'\u2019');
    } else if (w == "ldblquote") {
      Unit(u'\u201C');
    } else if (w == "rdblquote") {
      Unit(u'\u201D');
    }
  }

  void Char(unsigned char b) {
    State& s = Top();
    s.groupStart = false;
    switch (s.dest) {
      case Dest::Skip:
        return;
      case Dest::ColourTable:
        // Each ';' closes one table entry. The empty first entry of "{\colortbl ;" yields 0 at
        // index 0, so \cf1 names the first real colour.
        if (b == ';') {
          colours_.push_back(static_cast<uint32_t>(red_ << 16 | green_ << 8 | blue_));
          red_ = green_ = blue_ = 0;
        }
        return;
      case Dest::FontTable:
        // Only the bytes of the entry whose number equals \deff are collected, at most 64 of them,
        // and only up to that entry's first ';'.
        if (fontEntry_ == defaultFont_ && fontName_.empty() && !fontDone_) {
          if (b == ';') {
            fontDone_ = true;
            fontName_ = TextToUtf8(fontBytes_);
          } else if (fontBytes_.size() < 64) {
            fontBytes_ += static_cast<char>(b);
          }
        }
        return;
      case Dest::Text:
        break;
    }
    if (skip_ > 0) {
      --skip_;
      return;
    }
    Unit(ByteToChar(b, codePage_));
  }

  void Unit(char16_t c) {
    // Characters outside a text destination never reach a line.
    if (Top().dest != Dest::Text) return;
    if (!lineOpen_) StartLine();
    line_.Text += c;
  }

  void StartLine() {
    lineOpen_ = true;
    // The new line takes colour and bold from the state current at its first character; later
    // changes on the same line do not alter it.
    line_ = {};
    const State& s = Top();
    // \cf counts from 0; the table's usual empty first entry stands for the default.
    line_.Colour = s.colour >= 0 && static_cast<size_t>(s.colour) < colours_.size() ? colours_[s.colour]
                                                                                   : chatcolours::kBlack;
    line_.Bold = s.bold;
  }

  void EndLine() {
    lines_.push_back(std::move(line_));
    line_ = {};
    lineOpen_ = false;
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<State> stack_;
  std::vector<THistoryLine> lines_;
  THistoryLine line_;
  bool lineOpen_ = false;
  int skip_ = 0;
  // Starts as 1250, the page WriteHistoryRtf declares, until \ansicpg says otherwise.
  int codePage_ = 1250;
  std::vector<uint32_t> colours_;
  int red_ = 0, green_ = 0, blue_ = 0;
  // defaultFont_ is the entry whose name becomes the file's font, and fontEntry_ is the entry
  // being read in the font table.
  long defaultFont_ = 0, fontEntry_ = 0;
  std::string fontBytes_, fontName_;
  bool fontDone_ = false;
  int fontSize_ = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte needs n continuation bytes inside s, so a sequence cut off at the end makes
    // the text invalid.
    if (i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms fail the minimum for their length, so C0 80 decodes to 0, which is below
    // 0x80. ED A0 80 decodes to the surrogate D800 and fails too.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

THistoryFile ReadPlain(std::string_view bytes) {
  THistoryFile file;
  RtcWideString text;
  // A BOM followed by valid UTF-8 decodes the rest; otherwise valid UTF-8 decodes as a whole, and
  // anything else is taken as code-page text.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF" && ValidUtf8(bytes.substr(3)))
    text = Utf8ToWide(bytes.substr(3));
  else if (ValidUtf8(bytes))
    text = Utf8ToWide(bytes);
  else
    text = AnsiToWide(bytes);
  THistoryLine line;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // "\r\n" counts as one break, so "a\r\n\r\nb" gives "a", "" and "b".
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      file.Lines.push_back(std::move(line));
      line = {};
      open = false;
    } else {
      line.Text += c;
      open = true;
    }
  }
  // A final break does not start an empty last line: "a\n" gives one line, and empty text gives
  // none.
  if (open) file.Lines.push_back(std::move(line));
  return file;
}

}  // namespace

THistoryFile ReadHistoryFile(std::string_view bytes) {
  std::string_view body = bytes;
  // The BOM and leading whitespace are stripped only to detect RTF; the plain reader gets the
  // original bytes and handles the BOM itself.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t' || body.front() == '\r' || body.front() == '\n'))
    body.remove_prefix(1);
  // The "{\rtf" check is case-sensitive.
  if (body.substr(0, 5) == "{\\rtf") return TRtfReader(body).Read();
  return ReadPlain(bytes);
}

}  // namespace zorvex
