// rdDesktopToolbar: the desktop window's toolbar: the control switch, Ctrl+Alt+Del and the
// other named keys, the scale (fit, 100% and fixed steps, smoothing), full screen and
// disconnect. In a window it sits above the picture; in full screen it drops down from the
// top edge when the pointer gets there.
#pragma once

#include <QToolBar>
#include <string_view>

class QAction;
class QActionGroup;
class QMenu;

namespace zorvex {

// Threads: main thread only. Ownership: a child of the window; the actions are its own.
class TrdDesktopToolbar : public QToolBar {
  Q_OBJECT

 public:
  explicit TrdDesktopToolbar(QWidget* parent = nullptr);

  // The scales offered besides fitting the window (0), in percent.
  static constexpr int kScales[] = {25, 50, 75, 100, 125, 150, 200};

  QAction* aControl = nullptr;     // checkable
  QAction* aCtrlAltDel = nullptr;  // sends "CAD"
  QAction* aKeys = nullptr;        // the menu of the other named keys
  QMenu* mKeys = nullptr;
  QAction* aScale = nullptr;  // the menu of scales
  QMenu* mScale = nullptr;
  QAction* aSmooth = nullptr;  // checkable: smooth when shrinking
  QAction* aFullScreen = nullptr;  // checkable
  QAction* aHide = nullptr;
  QAction* aDisconnect = nullptr;

  // The named key of a key action (its data); empty for other actions.
  static std::string_view KeyName(const QAction* action);
  // The scale of a scale action (its data): 0 fit, else percent; -1 for other actions.
  static int ScaleOf(const QAction* action);
  // Ticks the scale shown.
  void ShowScale(int percent);
  // The keys and Ctrl+Alt+Del go to the host in control only.
  void ShowControl(bool on);

 private:
  QActionGroup* FScales = nullptr;
};

}  // namespace zorvex
