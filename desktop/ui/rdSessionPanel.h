// rdSessionPanel: what the desktop window lays over its picture while the session is not
// well: a stalled host (the picture dimmed, how long it has been silent) or a lost session
// (the last picture dimmed, the countdown to the next try, and Cancel).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QPushButton;

namespace zorvex {

// Threads: main thread only. Ownership: a child of the window; the picture is a copy.
class TrdSessionPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TrdSessionPanel(QWidget* parent = nullptr);

  // Shows text over the live picture below, dimmed (the panel lets it through).
  void ShowOverLive(const QString& text);
  // Shows text over picture (the last one seen; none: black), with Cancel.
  void ShowOverPicture(const QImage& picture, const QString& text);
  void SetText(const QString& text);
  QString Text() const { return FText; }
  // The picture shown under the text (null over a live picture).
  const QImage& Picture() const noexcept { return FPicture; }
  // Where the text is drawn (wrapped to the window's width, as many lines as it needs).
  QRect TextRect() const;

  QPushButton* btnCancel = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceButton();
  QRect TextBox() const;

  QImage FPicture;
  QString FText;
};

// The picture of the link's session as a Qt image, top line first (a copy): what the
// window last showed, kept over a lost session. Null when there is none.
class TRtcPDesktopControlUI;
QImage LastPicture(TRtcPDesktopControlUI& ui);

}  // namespace zorvex
