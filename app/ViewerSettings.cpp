/*
 * Reads and writes the viewer's remembered user name and view options as an INI file through
 * QSettings, under fixed key names. Load and Save each resolve the path through FileName; an empty
 * path makes Load return the defaults and Save do nothing.
 */
#include "ViewerSettings.h"

#include <QSettings>
#include <algorithm>
#include <iterator>

#include "rdDesktopToolbar.h"
#include "rtcConv.h"

namespace zorvex {

namespace {
// Names in the file; they stay, whatever the window's labels become.
constexpr const char* kUser = "Session/User";
constexpr const char* kSmooth = "View/Smooth";
constexpr const char* kCursor = "View/ExactCursor";
constexpr const char* kToolbar = "View/Toolbar";
constexpr const char* kScale = "View/Scale";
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
  // A missing key yields the default passed in, and the stored name is cut to its first 20
  // characters.
  s.User = q.value(kUser, s.User).toString().left(20);
  s.SmoothView = q.value(kSmooth, s.SmoothView).toBool();
  s.ForceCursor = q.value(kCursor, s.ForceCursor).toBool();
  s.Toolbar = q.value(kToolbar, s.Toolbar).toBool();
  s.Scale = q.value(kScale, s.Scale).toInt();
  // A stored scale not listed in the toolbar's kScales, say 37, is taken as 0, which fits the
  // picture to the window.
  if (std::find(std::begin(TrdDesktopToolbar::kScales), std::end(TrdDesktopToolbar::kScales), s.Scale) ==
      std::end(TrdDesktopToolbar::kScales))
    s.Scale = 0;
  return s;
}

void TViewerSettings::Save() const {
  const QString file = FileName();
  if (file.isEmpty()) return;
  const RtcString folder = UserConfigFolder();
  // The folder is created first; if that fails, nothing is written.
  if (!ForceFolders(folder)) return;
  QSettings q(file, QSettings::IniFormat);
  q.setValue(kUser, User);
  q.setValue(kSmooth, SmoothView);
  q.setValue(kCursor, ForceCursor);
  q.setValue(kToolbar, Toolbar);
  q.setValue(kScale, Scale);
  q.sync();
}

}  // namespace zorvex
