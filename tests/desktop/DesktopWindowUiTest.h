// The desktop window tests' start: the window of the host "host", linked to the module and
// shown on the offscreen screen, with or without its toolbar (without: the window's own
// geometry is the picture's).
#pragma once

#include <QPointer>
#include <QtTest/QTest>

#include "DesktopUiTest.h"
#include "rdDesktopView.h"

namespace zorvex::testing {

class DesktopWindowUiTest : public DesktopUiTest {
 protected:
  explicit DesktopWindowUiTest(bool toolbar = false) : toolbar_(toolbar) {}
  void SetUp() override {
    DesktopUiTest::SetUp();
    form = new TrdDesktopViewer();
    form->myUI.SetUserName("host");
    form->myUI.SetModule(&module);
    form->SetToolbarWanted(toolbar_);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
  }
  void TearDown() override {
    delete form.data();
    DesktopUiTest::TearDown();
  }
  // The session opens and the first screen of that size arrives.
  void FirstScreen(int width, int height) {
    OpenSession();
    SendFull(*PlacePicture(width, height));
    Settle();
    Sent();
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) QTest::qWait(5);
  }

  QPointer<TrdDesktopViewer> form;

 private:
  bool toolbar_;
};

}  // namespace zorvex::testing
