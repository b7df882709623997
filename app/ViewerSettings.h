// ViewerSettings: what the viewer remembers for its user between runs: the user name and
// the window options (the desktop window's toolbar and scale among them). Kept with Qt's
// settings in the user's configuration folder (UserConfigFolder()/viewer.conf, an INI
// file); the gateway and its key have their own home in zorvex.conf (TRtcPortalSettings),
// the main window's place its own in the window-placement file (PlikPolozeniaUzytkownika).
#pragma once

#include <QString>

namespace zorvex {

// Threads: main thread. A value: Load reads the file, Save writes it; a file that cannot
// be read or written leaves the defaults (nothing of it is worth a failure of the window).
struct TViewerSettings {
  static constexpr const char* kFileName = "viewer.conf";

  QString User;             // the user box's text
  // "&Antyaliasing": on unless turned off, since a picture shrunk without it loses whole
  // lines of text.
  bool SmoothView = true;
  bool ForceCursor = false;  // "&Taki sam kursor"
  bool Toolbar = true;       // the desktop window's toolbar shown
  // The desktop window's scale chosen last: 0 fits the picture to the window, else a
  // percentage of its toolbar's menu (another value read is taken as 0).
  int Scale = 0;

  // The file: UserConfigFolder()/viewer.conf; empty when the user has no such folder.
  static QString FileName();
  static TViewerSettings Load();
  void Save() const;

  bool operator==(const TViewerSettings&) const = default;
};

}  // namespace zorvex
