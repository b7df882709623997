#include "ViewerSettings.h"

#include <QSettings>

#include "rtcConv.h"

namespace zorvex {

namespace {
// Names in the file; they stay, whatever the window's labels become.
constexpr const char* kUser = "Session/User";
constexpr const char* kSmooth = "View/Smooth";
constexpr const char* kCursor = "View/ExactCursor";
constexpr const char* kToolbar = "View/Toolbar";
}  // namespace

QString TViewerSettings::FileName() {
  // The folder is looked up now, not cached, so the environment in force decides.
  const RtcString folder = UserConfigFolder();
  if (folder.empty()) return {};
  return QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())) + u'/' +
         QString::fromLatin1(kFileName);
}

TViewerSettings TViewerSettings::Load() {
  TViewerSettings s;
  const QString file = FileName();
  if (file.isEmpty()) return s;
  const QSettings q(file, QSettings::IniFormat);
  s.User = q.value(kUser, s.User).toString().left(20);
  s.SmoothView = q.value(kSmooth, s.SmoothView).toBool();
  s.ForceCursor = q.value(kCursor, s.ForceCursor).toBool();
  s.Toolbar = q.value(kToolbar, s.Toolbar).toBool();
  return s;
}

void TViewerSettings::Save() const {
  const QString file = FileName();
  if (file.isEmpty()) return;
  const RtcString folder = UserConfigFolder();
  if (!ForceFolders(folder)) return;
  QSettings q(file, QSettings::IniFormat);
  q.setValue(kUser, User);
  q.setValue(kSmooth, SmoothView);
  q.setValue(kCursor, ForceCursor);
  q.setValue(kToolbar, Toolbar);
  q.sync();
}

}  // namespace zorvex
