#include "WDMessageDlg.h"

#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <array>
#include <utility>

namespace zorvex {

namespace {

TWDMessageDlgReplacement& Replacement() {
  static TWDMessageDlgReplacement r;
  return r;
}

bool IsEnter(const QKeyEvent& e) {
  return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter;
}

// Keeps a held Enter from acting: its repeats and its release are swallowed while the box
// is up and afterwards until that Enter is let go. A fresh press of Enter passes (it
// closes the box); after the box, a fresh press of any key or a mouse press ends the
// watch. Main thread only; the application owns it, and it deletes itself when done.
class TEnterGuard : public QObject {
 public:
  TEnterGuard() : QObject(qApp) { qApp->installEventFilter(this); }
  ~TEnterGuard() override {
    if (qApp) qApp->removeEventFilter(this);  // not while the application itself goes
  }
  TEnterGuard(const TEnterGuard&) = delete;
  TEnterGuard& operator=(const TEnterGuard&) = delete;

  // The box has closed: from now on the watch ends at the next fresh key or mouse press.
  void BoxClosed() { FBoxUp = false; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (FDone) return false;
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (IsEnter(key) && key.isAutoRepeat()) return true;
        if (!FBoxUp) Finish();
        return false;
      }
      case QEvent::KeyRelease: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (!IsEnter(key)) return false;
        if (!key.isAutoRepeat() && !FBoxUp) Finish();
        return true;
      }
      case QEvent::MouseButtonPress:
        if (!FBoxUp) Finish();
        return false;
      default:
        return false;
    }
  }

 private:
  void Finish() {
    FDone = true;
    qApp->removeEventFilter(this);
    deleteLater();
  }

  bool FBoxUp = true;
  bool FDone = false;
};

// Drops every key event that is already waiting; other events (a quit among them) are
// delivered as usual.
void DropPendingKeys() {
  struct TKeyEater : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      return e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease ||
             e->type() == QEvent::ShortcutOverride;
    }
  } eater;
  qApp->installEventFilter(&eater);
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  qApp->removeEventFilter(&eater);
}

QMessageBox::Icon IconFor(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

QString CaptionFor(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning:
      return QCoreApplication::translate("zorvex::WDMessageDlg", "Warning");
    case TMsgDlgType::mtError:
      return QCoreApplication::translate("zorvex::WDMessageDlg", "Error");
    case TMsgDlgType::mtInformation:
      return QCoreApplication::translate("zorvex::WDMessageDlg", "Information");
    case TMsgDlgType::mtConfirmation:
      return QCoreApplication::translate("zorvex::WDMessageDlg", "Confirm");
    case TMsgDlgType::mtCustom:
      break;
  }
  // The application's title, and with an empty title the program's name, as the
  // original library shows it: a box never goes without a title.
  const QString title = QApplication::applicationDisplayName();
  return title.isEmpty() ? QApplication::applicationName() : title;
}

struct TButtonRow {
  TMsgDlgBtn Btn;
  QMessageBox::StandardButton Standard;
  int Result;
};
// The buttons in the original's order and what each returns.
constexpr std::array<TButtonRow, 10> kButtons{{
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
}};

// Line breaks as the original's texts have them (CR LF, or CR alone as in the calendar's
// message) become the toolkit's.
QString Lines(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

int ShowBox(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, QWidget* parent) {
  QMessageBox box(IconFor(kind), CaptionFor(kind), Lines(text), QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  std::vector<std::pair<QAbstractButton*, int>> results;
  for (const TButtonRow& row : kButtons) {
    if (!buttons.testFlag(row.Btn)) continue;
    if (row.Btn == mbAll) {  // Qt has no "All": a button of its own with the same role
      results.emplace_back(box.addButton(QCoreApplication::translate("zorvex::WDMessageDlg", "&All"), QMessageBox::YesRole), row.Result);
      continue;
    }
    results.emplace_back(box.addButton(row.Standard), row.Result);
  }
  if (results.empty()) results.emplace_back(box.addButton(QMessageBox::Ok), mrOk);
  box.exec();
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  return buttons.testFlag(mbCancel) ? mrCancel : mrNone;
}

}  // namespace

void SetWDMessageDlgReplacement(TWDMessageDlgReplacement replacement) {
  Replacement() = std::move(replacement);
}

int WDMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext,
                 QWidget* parent) {
  if (Replacement()) return Replacement()(text, kind, buttons, helpContext);
  if (!qApp || QThread::currentThread() != qApp->thread())
    throw EAssertionFailed("WDMessageDlg poza głównym wątkiem (WDFunGUI)");
  // The guard outlives this call while Enter is still down as the box closes; it goes
  // once the key is let go (or the next key or click shows that it is no longer down).
  const QPointer<TEnterGuard> guard = new TEnterGuard;
  int result = mrNone;
  try {
    result = ShowBox(text, kind, buttons, parent);
  } catch (...) {
    delete guard.data();
    throw;
  }
  if (guard) guard->BoxClosed();
  DropPendingKeys();
  return result;
}

int WDMessageDlg(const QString& text, QWidget* parent) {
  return WDMessageDlg(text, TMsgDlgType::mtCustom, mbOK, 0, parent);
}

}  // namespace zorvex
