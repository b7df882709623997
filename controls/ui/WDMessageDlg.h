// WDMessageDlg: the library's message box (the short form: a text and one "OK" button).
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zorvex {

// Main thread only: a call from another thread raises Exception
// "WDMessageDlg poza głównym wątkiem". With a replacement installed, the replacement is
// called instead (tests, programs without a screen). Returns the button pressed
// (QMessageBox::Ok).
int WDMessageDlg(const QString& text, QWidget* parent = nullptr);

using TWDMessageDlgReplacement = std::function<int(const QString& text)>;
// Installs (or, with an empty function, removes) the replacement routine.
void SetWDMessageDlgReplacement(TWDMessageDlgReplacement replacement);

}  // namespace zorvex
