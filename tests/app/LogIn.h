// Shows the main window, logs it in under a name and waits until the host "ZORVEX" is
// there ("&Podgląd" enabled): the start of the screenshot programs and the window tests.
#pragma once

#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>

#include "QtAwait.h"
#include "RtcControlForm.h"
#include "WDExtEdit.h"

namespace zorvex::testing {

inline bool LogInAndAwaitHost(TMainForm& form, const QString& user,
                              std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return false;
  form.edUser->setText(user);
  form.btnLogin->click();
  return AwaitQt([&] { return form.btnDesktopView->isEnabled(); }, timeout);
}

}  // namespace zorvex::testing
