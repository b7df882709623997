/*
 * Overlays the desktop picture with a centred, rounded message box, either over the live view
 * (text only) or over a frozen last picture with a Cancel button. SetText sizes the box to the
 * wrapped text and moves the button, and paintEvent draws the dimmed picture, the box and the
 * text. LastPicture turns the session's held bitmap into that frozen QImage.
 */
#include "rdSessionPanel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

#include "rtcpDesktopControlUI.h"

namespace zorvex {

namespace {
constexpr int kPad = 14;
}

// Starts hidden and never takes keyboard focus through its button; the panel's bold 16-pixel font
// is for the message only, and the button gets a plain font of its own.
TrdSessionPanel::TrdSessionPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pSession"));
  btnCancel = new QPushButton(tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setFocusPolicy(Qt::NoFocus);
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(16);
  setFont(f);
  btnCancel->setFont(QFont());
  hide();
}

void TrdSessionPanel::ShowOverLive(const QString& text) {
  // A null picture makes paintEvent draw only the dimming over whatever lies beneath.
  FPicture = QImage();
  btnCancel->hide();
  SetText(text);
  show();
  // Raised so the panel stays above the picture and any sibling shown after it.
  raise();
}

void TrdSessionPanel::ShowOverPicture(const QImage& picture, const QString& text) {
  FPicture = picture;
  btnCancel->show();
  SetText(text);
  show();
  raise();
}

void TrdSessionPanel::SetText(const QString& text) {
  // The same text returns early, sparing a relayout and a repaint on every tick.
  if (text == FText) return;
  FText = text;
  PlaceButton();
  update();
}

namespace {
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
}

QRect TrdSessionPanel::TextBox() const {
  const QFontMetrics m(font());
  // A text wider than the window wraps (a small window, a long reason), never cut off.
  const int room = std::max(1, width() - 4 * kPad);
  // The width is capped at the text's own advance, so a short text gets a tight box. For example,
  // a 500-pixel panel gives room 444, and a 200-pixel text gives a box width of min(472, 228).
  const QRect text = m.boundingRect(QRect(0, 0, std::min(room, m.horizontalAdvance(FText) + 1), 1 << 20),
                                    kTextFlags, FText);
  const int w = std::min(width() - 2 * kPad, std::max(text.width(), 1) + 2 * kPad);
  const int lines = std::max(m.height(), text.height());
  // Extra height for the button only while it is visible.
  const int h = lines + 2 * kPad + (btnCancel->isVisible() ? btnCancel->sizeHint().height() + kPad / 2 : 0);
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QRect TrdSessionPanel::TextRect() const {
  const QRect box = TextBox();
  const int below = btnCancel->isVisible() ? btnCancel->sizeHint().height() + kPad / 2 : 0;
  return QRect(box.left() + kPad, box.top() + kPad, box.width() - 2 * kPad, box.height() - 2 * kPad - below);
}

void TrdSessionPanel::PlaceButton() {
  const QRect box = TextBox();
  const QSize b = btnCancel->sizeHint();
  // Centred horizontally, with its bottom half a pad above the box's bottom edge.
  btnCancel->setGeometry(box.center().x() - b.width() / 2, box.bottom() - kPad / 2 - b.height(), b.width(),
                         b.height());
}

void TrdSessionPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceButton();
}

void TrdSessionPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FPicture.isNull()) {
    // As the viewer showed it: fitted, never stretched unevenly, from the top left.
    p.fillRect(rect(), Qt::black);
    const double scale = ViewerScale(FPicture.width(), FPicture.height(), *this);
    // Smoothing only when the picture is shrunk in device pixels.
    p.setRenderHint(QPainter::SmoothPixmapTransform, scale * devicePixelRatioF() < 1);
    p.drawImage(QRectF(0, 0, FPicture.width() * scale, FPicture.height() * scale), FPicture);
  }
  // Dimmed, so that nobody takes the picture for a live one.
  p.fillRect(rect(), QColor(0, 0, 0, 150));
  const QRect box = TextBox();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 40, 230));
  p.drawRoundedRect(box, 6, 6);
  p.setPen(Qt::white);
  p.drawText(TextRect(), kTextFlags, FText);
}

QImage LastPicture(TRtcPDesktopControlUI& ui) {
  const TRtcDesktopSession::TPicture held = ui.Session().Picture();
  const TDib* img = held.Playback().Image();
  // No image, or an empty one, gives a null QImage, so the panel shows only the dimming.
  if (!img || img->Width() <= 0 || img->Height() <= 0) return {};
  uint8_t* bits = const_cast<uint8_t*>(img->Bits());
  QImage wrapped;
  switch (img->BitsPerPixel()) {
    case 32:
      // Each case wraps the bitmap's bits without copying them, using the stride the bitmap
      // reports.
      wrapped = QImage(bits, img->Width(), img->Height(), img->Stride(), QImage::Format_RGB32);
      break;
    case 24:
      wrapped = QImage(bits, img->Width(), img->Height(), img->Stride(), QImage::Format_BGR888);
      break;
    case 16:
      wrapped = QImage(bits, img->Width(), img->Height(), img->Stride(), QImage::Format_RGB16);
      break;
    case 8: {
      wrapped = QImage(bits, img->Width(), img->Height(), img->Stride(), QImage::Format_Indexed8);
      const std::vector<uint32_t>& palette = img->Palette();
      wrapped.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
      break;
    }
    default:
      return {};  // 4-bit pictures: the panel shows black
  }
  // The bitmap's first line is the bottom one; the copy outlives the lock.
  return wrapped.mirrored(false, true);
}

}  // namespace zorvex
