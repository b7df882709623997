// The clipboard on Qt's clipboard (offscreen platform): text, pictures and named formats
// travel both ways and read back the same after a round trip.
#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

#include "DibBmp.h"
#include "HeadlessMainThreadSync.h"

namespace zorvex {
namespace {

// Each test gets its own QGuiApplication, created in SetUp and destroyed in TearDown; Qt() returns
// that application's clipboard.
class QtClipboardTest : public ::testing::Test {
 protected:
  // QGuiApplication keeps argc by reference, so the argument count and vector are members that
  // live as long as FApp.
  void SetUp() override { FApp = std::make_unique<QGuiApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }
  QClipboard& Qt() { return *QGuiApplication::clipboard(); }

  THeadlessMainThreadSync sync;
  std::unique_ptr<QGuiApplication> FApp;

 private:
  int FArgc = 1;
  char FName[20] = "qt_clipboard_test";
  char* FArgv[2] = {FName, nullptr};
};

// Builds little-endian UTF-16 bytes, one char16_t unit at a time, with a two-byte zero terminator.
std::string Utf16(std::u16string_view s) {
  std::string b;
  for (char16_t c : s) b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8);
  return b + std::string(2, '\0');
}

TEST_F(QtClipboardTest, TextTravelsAsPlainTextInBothTextFormats) {
  TQtClipboard clipboard(sync);
  Qt().setText(QString::fromUtf8("Zażółć\ngęślą"));
  const auto blocks = clipboard.Read();
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Format, uint32_t{cfUnicodeText});
  // A Qt LF becomes CRLF. Block 0 holds Unicode text and block 1 code-page text, which ends in a
  // single zero byte.
  EXPECT_EQ(blocks[0].Data, Utf16(u"Zażółć\r\ngęślą"));
  EXPECT_EQ(blocks[1].Format, uint32_t{cfText});
  EXPECT_EQ(blocks[1].Data, std::string("Za\xBF\xF3\xB3\xE6\r\ng\xEA\x9Cl\xB9", 13) + std::string(1, '\0'));

  struct Row {
    const char* what;
    std::vector<TClipboardBlock> blocks;
    const char* text;  // UTF-8
  } rows[] = {
      {"UTF-16 wins", {{cfText, "", std::string("ansi\0", 5)}, {cfUnicodeText, "", Utf16(u"wide\r\ntext")}}, "wide\ntext"},
      {"code page 1250", {{cfText, "", std::string("\xB9\xE6\0junk", 7)}}, "ąć"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clipboard.Write(r.blocks);
    EXPECT_EQ(Qt().text().toStdString(), r.text);
  }
  // Writing no blocks empties the clipboard, and reading it then yields no blocks.
  clipboard.Write({});
  EXPECT_TRUE(Qt().text().isEmpty());
  EXPECT_TRUE(clipboard.Read().empty());
}

TEST_F(QtClipboardTest, PicturesTravelAsPackedBitmaps) {
  TQtClipboard clipboard(sync);
  TDib d(3, 2, 24);
  // The pixel bytes are filled with i * 40, which wraps at 256.
  for (size_t i = 0; i < d.Size(); ++i) d.Bits()[i] = static_cast<uint8_t>(i * 40);
  clipboard.Write({{cfDib, "", PackedDibFromDib(d)}});
  const QImage img = Qt().image();
  ASSERT_FALSE(img.isNull());
  // The 0xFFFFFF mask drops the alpha byte of QRgb before comparing with the bitmap's RGB value.
  EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, d.PixelRgb(0, 0));
  EXPECT_EQ(img.pixel(2, 1) & 0xFFFFFF, d.PixelRgb(2, 1));
  const auto blocks = clipboard.Read();
  auto dib = std::find_if(blocks.begin(), blocks.end(), [](auto& b) { return b.Format == cfDib; });
  ASSERT_NE(dib, blocks.end());
  EXPECT_EQ(DibFromPackedDib(dib->Data)->ToRgb24(), d.ToRgb24());
  // A block that is not a valid bitmap does not stop the text block written with it.
  clipboard.Write({{cfDib, "", "not a bitmap"}, {cfUnicodeText, "", Utf16(u"still here")}});
  EXPECT_EQ(Qt().text().toStdString(), "still here");
}

TEST_F(QtClipboardTest, NamedAndNumberedFormatsRoundTrip) {
  TQtClipboard clipboard(sync);
  // A format named only by its text (format 0), a numbered format with no name, and cfLocale.
  const std::vector<TClipboardBlock> in{{0, "HTML Format", "<b>x</b>"}, {49161, "", "raw"}, {cfLocale, "", "\x15\x04"}};
  clipboard.Write(in);
  EXPECT_EQ(Qt().mimeData()->data("HTML Format").toStdString(), "<b>x</b>");
  const auto first = clipboard.Read();
  std::vector<std::pair<std::string, std::string>> seen;
  // Each block is keyed by its name, or by its number when it has none; the test expects cfLocale
  // to read back as "16".
  for (const auto& b : first) seen.push_back({b.Name.empty() ? std::to_string(b.Format) : b.Name, b.Data});
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, std::string>("HTML Format", "<b>x</b>")), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, std::string>("49161", "raw")), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, std::string>("16", "\x15\x04")), seen.end());
  // Written back, the clipboard reads the same: the module's "changed" check settles.
  clipboard.Write(first);
  // A second write of what was read must read back the identical block list.
  EXPECT_EQ(clipboard.Read(), first);
}

TEST_F(QtClipboardTest, TheFactoryPicksQtWithAGuiApplication) {
  // With a QGuiApplication alive the factory returns the Qt clipboard; after FApp.reset it falls
  // back to the in-memory clipboard.
  EXPECT_NE(dynamic_cast<TQtClipboard*>(CreateClipboard(sync).get()), nullptr);
  FApp.reset();
  EXPECT_NE(dynamic_cast<TMemoryClipboard*>(CreateClipboard(sync).get()), nullptr);
}

}  // namespace
}  // namespace zorvex
