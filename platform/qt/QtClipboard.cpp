/*
 * Moves clipboard contents between the program's numbered and named blocks and Qt's QMimeData.
 * Read and Write do all their work inside FSync.Sync, so the Qt clipboard is only touched on the
 * main thread. Text is turned between Qt's LF strings and CR LF blocks, both UTF-16 and the form
 * WideToAnsi gives; images go through packed DIBs; every other format passes as raw bytes under a
 * MIME type. CreateClipboard chooses between this class and an in-process clipboard.
 */
#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>

#include "DibBmp.h"
#include "rtcConv.h"

namespace zorvex {

namespace {

// WithCrLf first reduces CR LF to LF so text that already has CR LF does not become CR CR LF, e.g.
// "a\r\nb\nc" gives "a\r\nb\r\nc".
QString WithLf(QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
QString WithCrLf(QString s) { return WithLf(std::move(s)).replace(QLatin1Char('\n'), QStringLiteral("\r\n")); }

std::string UnicodeBlock(const QString& text) {
  const QString t = WithCrLf(text);
  // One extra code unit stays zero as the terminator, and each unit is stored low byte first: "Hi"
  // gives 6 bytes, 'H' 0 'i' 0 0 0.
  std::string b(static_cast<size_t>(t.size() + 1) * 2, '\0');
  for (qsizetype i = 0; i < t.size(); ++i) {
    const char16_t u = t[i].unicode();
    b[2 * i] = static_cast<char>(u & 0xFF);
    b[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return b;
}

QString FromUnicodeBlock(const std::string& b) {
  std::u16string s;
  // Stops at the first zero unit or at the last whole pair, so an odd trailing byte is ignored.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8);
    if (u == 0) break;
    s += u;
  }
  return WithLf(QString::fromStdU16String(s));
}

QString FromAnsiBlock(const std::string& b) {
  // strlen ends the text at the first NUL, so the block's terminator and anything after it are
  // dropped; a block starting with NUL gives empty text.
  return WithLf(QString::fromStdU16String(AnsiToWide(std::string_view(b.data(), std::strlen(b.c_str())))));
}

std::string AnsiBlock(const QString& text) {
  const std::u16string u = WithCrLf(text).toStdU16String();
  // Appends the one NUL that FromAnsiBlock stops at.
  return WideToAnsi(u) + std::string(1, '\0');
}

QImage ImageFromDib(const TDib& d) {
  QImage img(d.Width(), d.Height(), QImage::Format_RGB32);
  // Copies Width * 4 bytes of each row into an RGB32 image.
  for (int y = 0; y < d.Height(); ++y) std::memcpy(img.scanLine(y), d.ScanLine(y), static_cast<size_t>(d.Width()) * 4);
  return img;
}

std::string DibBlock(const QImage& image) {
  // Converting to RGB32 first makes every row width * 4 bytes, the row size of the 32-bit TDib.
  const QImage img = image.convertToFormat(QImage::Format_RGB32);
  TDib d(img.width(), img.height(), 32);
  for (int y = 0; y < img.height(); ++y) std::memcpy(d.ScanLine(y), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
  return PackedDibFromDib(d);
}

// These formats already travel as the text and image blocks, so Read skips them instead of sending
// the same data twice.
bool CarriedElsewhere(const QString& format) {
  return format == QLatin1String("text/plain") || format.startsWith(QLatin1String("text/plain;")) ||
         format.startsWith(QLatin1String("image/")) || format.startsWith(QLatin1String("application/x-qt-image"));
}

}  // namespace

std::vector<TClipboardBlock> TQtClipboard::Read() {
  std::vector<TClipboardBlock> blocks;
  FSync.Sync([&] {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m) return;
    // Both text blocks come from the same text; empty text gives neither.
    if (m->hasText() && !m->text().isEmpty()) {
      blocks.push_back({cfUnicodeText, "", UnicodeBlock(m->text())});
      blocks.push_back({cfText, "", AnsiBlock(m->text())});
    }
    if (m->hasImage()) {
      const QImage img = qvariant_cast<QImage>(m->imageData());
      // Images beyond kMaxSide on a side or kMaxPixels in all are left out; the product is taken
      // in int64_t so it cannot overflow int.
      if (!img.isNull() && img.width() <= TDib::kMaxSide && img.height() <= TDib::kMaxSide &&
          int64_t{img.width()} * img.height() <= TDib::kMaxPixels)
        blocks.push_back({cfDib, "", DibBlock(img)});
    }
    // Named formats are numbered afresh on each Read, counting up from kFirstRegisteredFormat in
    // the order Qt lists them.
    uint32_t registered = kFirstRegisteredFormat;
    for (const QString& f : m->formats()) {
      if (CarriedElsewhere(f)) continue;
      const QByteArray data = m->data(f);
      if (data.isEmpty()) continue;
      TClipboardBlock b;
      b.Data.assign(data.constData(), static_cast<size_t>(data.size()));
      if (f.startsWith(QLatin1String(kNumberedPrefix))) {
        bool ok = false;
        // The number follows the prefix, e.g. the prefix plus "7" gives format 7; a suffix that is
        // not a number, or is 0, drops the block.
        b.Format = f.mid(static_cast<qsizetype>(std::strlen(kNumberedPrefix))).toUInt(&ok);
        if (!ok || b.Format == 0) continue;
      } else {
        b.Format = registered++;
        b.Name = WideToAnsi(f.toStdU16String());
      }
      blocks.push_back(std::move(b));
    }
  });
  return blocks;
}

void TQtClipboard::Write(const std::vector<TClipboardBlock>& blocks) {
  FSync.Sync([&] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty list clears the clipboard.
    if (blocks.empty()) {
      clipboard->clear();
      return;
    }
    auto m = std::make_unique<QMimeData>();
    const TClipboardBlock* text = nullptr;
    for (const TClipboardBlock& b : blocks) {
      if (!b.Name.empty()) {
        m->setData(QString::fromStdU16String(AnsiToWide(b.Name)), QByteArray(b.Data.data(), static_cast<qsizetype>(b.Data.size())));
        continue;
      }
      switch (b.Format) {
        case cfUnicodeText:
          text = &b;
          break;
        case cfText:
        case cfOemText:
          // A Unicode block wins whatever its position; among cfText and cfOemText the last one
          // seen is kept, and either is read with FromAnsiBlock.
          if (!text || text->Format != cfUnicodeText) text = &b;
          break;
        case cfDib:
        case cfDibV5:
          try {
            m->setImageData(ImageFromDib(*DibFromPackedDib(b.Data)));
          } catch (const EDibError&) {
            // A bitmap that cannot be read is left out, the rest still arrives.
          }
          break;
        case cfBitmap:
          break;
        default:
          // Same prefix that Read parses, so a numbered block keeps its number when it is read
          // back.
          m->setData(QLatin1String(kNumberedPrefix) + QString::number(b.Format),
                     QByteArray(b.Data.data(), static_cast<qsizetype>(b.Data.size())));
      }
    }
    if (text) m->setText(text->Format == cfUnicodeText ? FromUnicodeBlock(text->Data) : FromAnsiBlock(text->Data));
    // The unique_ptr is released only here, so an exception thrown from the loop still frees the
    // data.
    clipboard->setMimeData(m.release());  // the clipboard takes it over
  });
}

std::unique_ptr<TClipboard> CreateClipboard(TMainThreadSync& sync) {
  // qobject_cast asks for a QGuiApplication, not merely a QCoreApplication; a console application
  // or none gives the memory clipboard.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::make_unique<TQtClipboard>(sync);
  return std::make_unique<TMemoryClipboard>();
}

}  // namespace zorvex
