// A QApplication for the widget tests of the control library (offscreen platform).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QtTest/QTest>
#include <memory>

namespace zorvex {

class QtWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }

  // Types text character by character as key presses carrying that text, as a keyboard
  // with a Polish layout would (QTest::keyClicks knows only Latin-1).
  static void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
      const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
      QTest::sendKeyEvent(QTest::Press, w, key, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, w, key, QString(c), Qt::NoModifier);
    }
  }

  std::unique_ptr<QApplication> FApp;

 private:
  int FArgc = 1;
  char FName[16] = "controls_test";
  char* FArgv[2] = {FName, nullptr};
};

}  // namespace zorvex
