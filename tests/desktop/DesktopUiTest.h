// What the tests of the desktop link, viewer and window share: a QApplication on Qt's
// offscreen platform with a 1280 x 1024 screen, the real desktop module on a portal
// client that records what is sent, and the host's side played through the module's
// notification slots with real screen and cursor updates.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QtTest/QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DibBmp.h"
#include "RecordingPortal.h"
#include "TempDir.h"
#include "TestHost.h"
#include "rtcCompress.h"
#include "rtcpDesktopControlUI.h"

QT_BEGIN_NAMESPACE
// Rectangles in test messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

namespace zorvex::testing {

inline constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

// A picture whose every pixel differs from its neighbours: each pixel's colour names its
// place, so a wrong, shifted or turned-over pixel shows.
inline std::unique_ptr<TDib> PlacePicture(int width, int height, int bits = 32) {
  auto d = std::make_unique<TDib>(width, height, bits);
  for (int y = 0; y < height; ++y) {
    uint8_t* line = d->ScanLine(y);
    for (int i = 0; i < d->Stride(); ++i)
      line[i] = static_cast<uint8_t>((i * 29 + y * 71) ^ (y >> 3));
  }
  return d;
}

// The cursor update of a position; shape: "" none, "mono" the test host's monochrome
// shape, or a standard shape's number.
inline RtcString CursorUpdate(int x, int y, const std::string& user, bool visible = true,
                              const std::string& shape = "") {
  TRtcRecord c;
  c.SetInteger("X", x);
  c.SetInteger("Y", y);
  c.SetString("U", user);
  if (visible) c.SetBoolean("v", true);
  if (shape == "mono") {
    c.SetInteger("HX", kTestCursorHotX);
    c.SetInteger("HY", kTestCursorHotY);
    TMemoryStream s;
    c.SetByteStream("I", &s);
    s.Assign(BmpFromDib(*TestCursorMask()));
    c.SetByteStream("M", &s);
  } else if (!shape.empty()) {
    c.SetInteger("C", std::stoi(shape));
  }
  return c.ToCode();
}

// Records the regions the widget paints.
class PaintRegions : public QObject {
 public:
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
    return false;
  }
};

class DesktopUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The offscreen platform with a screen of a known size and no window frames.
    const std::string config = dir / "screen.json";
    std::ofstream(config)
        << R"({"windowFrameMargins": false, "screens": [{"name": "s", "x": 0, "y": 0, "width": )"
        << kScreenWidth << R"(, "height": )" << kScreenHeight
        << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    platform_ = "offscreen:configfile=" + config;
    argv_[2] = platform_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    auto cb = std::make_unique<TMemoryClipboard>();
    clipboard = cb.get();
    module.SetClipboard(std::move(cb));
    module.SetClient(&client);
    encoder.Zip = false;
  }
  void TearDown() override {
    module.SetClient(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app_.reset();
  }

  // The host's side: opens the session, sends screens and cursors.
  void OpenSession(const std::string& host = "host") {
    module.OpenDesktop(host);  // the window asks first; only an asked host opens a session
    client.sent.pop_back();    // "desk"
    client.sent.pop_back();    // "hkey": prove who you are
    module.PortalJoinedUsersGroup(nullptr, "idesk", host);
    module.PortalJoinedUsersGroup(nullptr, "desk", host);
    module.PortalLeftUsersGroup(nullptr, "idesk", host);
  }
  void Send(const RtcString& screen, const RtcString& cursor = {},
            const std::string& host = "host") {
    TRtcFunctionInfo fn("desk");
    if (!screen.empty()) fn.SetString("next", screen);
    if (!cursor.empty()) fn.SetString("cur", cursor);
    module.PortalData(nullptr, host, fn);
  }
  // A full update of picture (it becomes what later changes compare with).
  void SendFull(const TDib& picture, const RtcString& cursor = {}) {
    Send(encoder.FullUpdate(picture)->ToCode(), cursor);
  }
  void SendChange(const TDib& picture, const RtcString& cursor = {}) {
    std::unique_ptr<TRtcRecord> r = encoder.ChangeUpdate(picture);
    Send(r ? r->ToCode() : RtcString(), cursor);
  }
  // Lets the window take what arrived: the link's posted notice of an update, then the
  // repaint that notice asks for.
  static void Deliver() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // What the window or link sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> s;
    s.swap(client.sent);
    return s;
  }

  // The viewer as it paints now.
  static QImage Grab(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static uint32_t Rgb(const QImage& i, int x, int y) { return i.pixel(x, y) & 0xFFFFFF; }

  TempDir dir;
  RecordingPortal client{"viewer"};
  TRtcPDesktopControl module;
  TMemoryClipboard* clipboard = nullptr;
  TRtcScreenEncoder encoder;  // plain blocks (set in SetUp)

 private:
  std::string platform_;
  int argc_ = 3;
  char name_[16] = "desktop_ui";
  char option_[16] = "-platform";
  char* argv_[4] = {name_, option_, nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace zorvex::testing
