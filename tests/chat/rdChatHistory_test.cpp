// The history pane's rules and the ".hst" file: our RTF writer and reader, a real RTF
// reader (unrtf) on what we write, and plain text for files that are not RTF.
#include "rdChatHistory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempDir.h"
#include "UnrtfPeer.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using namespace chatcolours;

}  // namespace

// gtest uses this to print a history line when an expectation fails. The text goes wide to ANSI to
// UTF-8, the colour is printed in hex, and " bold" is added for bold lines, for example {"
// kształt" #123456 bold}.
void PrintTo(const THistoryLine& l, std::ostream* os) {
  *os << "{\"" << TextToUtf8(WideToAnsi(l.Text)) << "\" #" << std::hex << l.Colour << std::dec << (l.Bold ? " bold}" : "}");
}

namespace {

// A grey "NAME:" header comes before a speaker's first line and again only when the speaker
// changes or a join or leave line came in between. Message text is indented by three spaces.
// Others' lines are bold and one's own are not. Join and leave lines are a single unbolded "NAME
// text" line in the given colour.
TEST(ChatHistoryTest, HeaderLineOnlyWhenTheSpeakerChanges) {
  TChatHistory h;
  h.Add(u"ALICE", u"one", kMaroon, THistoryKind::Other);
  h.Add(u"ALICE", u"two", kMaroon, THistoryKind::Other);
  h.Add(u"ME", u"mine", kBlack, THistoryKind::Own);
  h.Add(u"BOB", u"has JOINED the Chat.", kNavy, THistoryKind::Joined);
  h.Add(u"ME", u"again", kBlack, THistoryKind::Own);  // a join in between: the header again
  // Names are compared case-sensitively, so "alice" after "ALICE" gets a header of its own.
  h.Add(u"alice", u"case", kMaroon, THistoryKind::Other);  // case-sensitive
  h.Add(u"BOB", u"has LEFT the Chat.", kMaroon, THistoryKind::Left);
  const std::vector<THistoryLine> want = {
      {u"ALICE:", kGrey, false},   {u"   one", kMaroon, true},
      {u"   two", kMaroon, true},  {u"ME:", kGrey, false},
      {u"   mine", kBlack, false}, {u"BOB has JOINED the Chat.", kNavy, false},
      {u"ME:", kGrey, false},      {u"   again", kBlack, false},
      {u"alice:", kGrey, false},   {u"   case", kMaroon, true},
      {u"BOB has LEFT the Chat.", kMaroon, false}};
  EXPECT_EQ(h.Lines(), want);
  // After the leave line there is no last speaker.
  EXPECT_TRUE(h.LastSpeaker().empty());
  h.Add(u"X", u"y", kTeal, THistoryKind::Other);
  // PlainText joins the lines with CRLF: "ALICE:" (6) plus "\r\n" (2) plus "   one" (6) gives the
  // 14 units compared here.
  EXPECT_EQ(h.PlainText().substr(0, 14), u"ALICE:\r\n   one");
  // Clear empties both the lines and the last speaker.
  h.Clear();
  EXPECT_TRUE(h.Lines().empty());
  EXPECT_TRUE(h.LastSpeaker().empty());
}

// Next steps through five colours and wraps to the first on the sixth call; Restart goes back to
// the start.
TEST(ChatHistoryTest, UserColoursCycleThroughFive) {
  TChatColourCycle c;
  const uint32_t want[] = {kMaroon, kNavy, kGreen, kPurple, kTeal, kMaroon};
  for (uint32_t w : want) EXPECT_EQ(c.Next(), w);
  c.Restart();
  EXPECT_EQ(c.Next(), kMaroon);
}

// Covers code page 1250 letters, the euro sign, RTF's special characters { } and \, a tab,
// characters outside the code page (a check mark and an emoji stored as a surrogate pair), an
// empty line and a colour outside the palette.
std::vector<THistoryLine> SampleLines() {
  return {{u"ALICE:", kGrey, false},
          {u"   zażółć gęślą jaźń € {braces} \\ back", kMaroon, true},
          {u"   tab\there ✓ 😀", kNavy, false},
          {u"", kBlack, false},
          {u"BOB has JOINED the Chat.", kGreen, false},
          {u"   kształt", 0x123456, true}};
}

TEST(ChatHistoryFileTest, WhatWeWriteReadsBackLineForLine) {
  const std::vector<THistoryLine> lines = SampleLines();
  THistoryFont font{"Tahoma", 24};
  // A round trip through our own writer and reader must give back every line, the colour, the bold
  // flag and the font.
  const THistoryFile back = ReadHistoryFile(WriteHistoryRtf(lines, font));
  EXPECT_TRUE(back.WasRtf);
  EXPECT_EQ(back.Lines, lines);
  EXPECT_EQ(back.Font, font);
  // With no lines, the default-font file reads back empty.
  EXPECT_TRUE(ReadHistoryFile(WriteHistoryRtf({})).Lines.empty());
}

TEST(ChatHistoryFileTest, ARealRtfReaderSeesTheColoursBoldAndLetters) {
  // The test fails rather than skips when unrtf is not installed.
  ASSERT_EQ(std::system("command -v unrtf >/dev/null"), 0) << "unrtf is missing (scripts/packages.txt lists it)";
  testing::TempDir dir;
  const std::string file = dir / "history.hst";
  // Writing in binary mode keeps the bytes exactly as produced.
  std::ofstream(file, std::ios::binary) << WriteHistoryRtf(SampleLines());
  const std::string html = testing::RunUnrtf("--html", file);
  ASSERT_FALSE(html.empty());
  struct Row {
    const char* what;
    const char* expect;
  };
  // Each row is a fragment that unrtf's HTML must contain; letters beyond ASCII appear as HTML
  // entities.
  const Row rows[] = {
      {"grey header", "<font color=\"#808080\">ALICE:"},
      {"maroon and bold", "<font color=\"#800000\"><b>"},
      {"Polish letters of code page 1250", "za&#380;&oacute;&#322;&#263; g&#281;&#347;l&#261; ja&#378;&#324;"},
      {"the euro sign", "&euro;"},
      {"escaped braces and backslash", "{braces} \\ back"},
      {"navy, not bold", "<font color=\"#000080\">"},
      {"a character outside the code page", "&#10003;"},
      {"green join line", "<font color=\"#008000\">BOB has JOINED the Chat."},
      {"any colour", "<font color=\"#123456\"><b>"},
      {"the font", "<font face=\"MS Sans Serif\">"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NE(html.find(r.expect), std::string::npos) << html;
  }
}

TEST(ChatHistoryFileTest, ForeignRtfKeepsTextColourAndWeight) {
  // As a word processor writes it: tables, a generator, \u with a fallback, \'xx in
  // code page 1252, formatting groups and a line that changes colour midway.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1 Courier;}}\r\n"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
      "{\\*\\generator Riched20 10.0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title secret}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs22 plain \\'e9t\\'e9\\par\r\n"
      "{\\cf1\\b red bold}\\cf2 blue\\par\r\n"
      "\\plain \\uc2\\u8364\\'80\\'80 euro\\line next{\\pict\\wmetafile8 0102}\\par\r\n"
      "\\'80\\~x\\tab y\\emdash}";
  const THistoryFile f = ReadHistoryFile(rtf);
  ASSERT_TRUE(f.WasRtf);
  // A line takes the colour and weight of its first run, so "red boldblue" is red and bold even
  // though "blue" uses \cf2.
  const std::vector<THistoryLine> want = {{u"plain été", kBlack, false},
                                          {u"red boldblue", 0xFF0000, true},
                                          {u"€ euro", kBlack, false},
                                          {u"next", kBlack, false},
                                          {u"€\u00A0x\ty\u2014", kBlack, false}};
  EXPECT_EQ(f.Lines, want);
  // The font comes from \deff0 in the font table and \fs22 in half-points.
  EXPECT_EQ(f.Font.Name, "Arial");
  EXPECT_EQ(f.Font.HalfPoints, 22);
}

// Files that are not RTF are split on CRLF, LF or CR, and a final break adds no empty line. Text
// is read as UTF-8 with or without a byte-order mark, otherwise as code page 1250. Every line is
// black and not bold.
TEST(ChatHistoryFileTest, FilesThatAreNotRtfAreReadAsPlainText) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  const Row rows[] = {
      {"empty", "", {}},
      {"line breaks of every kind", "one\r\ntwo\nthree\rfour\r\n", {u"one", u"two", u"three", u"four"}},
      {"no break at the end", "a\r\n\r\nb", {u"a", u"", u"b"}},
      {"UTF-8", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", {u"zażółć"}},
      {"UTF-8 with a byte-order mark", "\xef\xbb\xbf\xc4\x85", {u"ą"}},
      {"code page 1250", "za\xbf\xf3\xb3\xe6", {u"zażółć"}},
      {"an RTF look-alike", "{\\rt not rtf}", {u"{\\rt not rtf}"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const THistoryFile f = ReadHistoryFile(r.bytes);
    EXPECT_FALSE(f.WasRtf);
    std::vector<std::u16string> got;
    for (const THistoryLine& l : f.Lines) {
      got.push_back(l.Text);
      EXPECT_EQ(l.Colour, kBlack);
      EXPECT_FALSE(l.Bold);
    }
    EXPECT_EQ(got, r.lines);
  }
}

// Damaged RTF keeps the text read so far and still counts as RTF. A cut-off line is kept whole. A
// bad \' escape still consumes its two characters ("x\'zzy" gives "xy"). Text nested deeper than
// the limit is dropped.
TEST(ChatHistoryFileTest, DamagedRtfKeepsWhatItHasAndNeverFails) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  // 10000 unclosed braces push "hidden" past the nesting limit, so only "a" is kept.
  std::string deep = "{\\rtf1 a\\par";
  for (int i = 0; i < 10000; ++i) deep += "{";
  deep += "hidden";
  const Row rows[] = {
      {"cut short", "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf1 half a li", {u"half a li"}},
      {"cut inside an escape", "{\\rtf1 x\\'4", {u"x"}},
      {"a bad escape", "{\\rtf1 x\\'zzy\\par}", {u"xy"}},
      {"too deep", deep, {u"a"}},
      {"a colour index past the table", "{\\rtf1\\cf9 x\\par}", {u"x"}},
      {"huge numbers", "{\\rtf1\\fs99999999999999999999\\u99999999999999 x\\par}", {u"x"}},
      {"text after the end", "{\\rtf1 a\\par}b", {u"a"}},
      {"a control word at the very end", "{\\rtf1 a\\", {u"a"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const THistoryFile f = ReadHistoryFile(r.bytes);
    EXPECT_TRUE(f.WasRtf);
    std::vector<std::u16string> got;
    for (const THistoryLine& l : f.Lines) got.push_back(l.Text);
    EXPECT_EQ(got, r.lines);
  }
}

}  // namespace
}  // namespace zorvex
