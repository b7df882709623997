#include "WDMessageDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "rtcTypes.h"

namespace zorvex {

namespace {
TWDMessageDlgReplacement& Replacement() {
  static TWDMessageDlgReplacement r;
  return r;
}
}  // namespace

void SetWDMessageDlgReplacement(TWDMessageDlgReplacement replacement) { Replacement() = std::move(replacement); }

int WDMessageDlg(const QString& text, QWidget* parent) {
  if (Replacement()) return Replacement()(text);
  if (!qApp || QThread::currentThread() != qApp->thread())
    throw Exception("WDMessageDlg poza głównym wątkiem");
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // texts may come from outside: never markup
  return box.exec();
}

}  // namespace zorvex
