/*
 * Builds the desktop window's toolbar and maps its actions back to what they stand for. Each
 * named-key action holds an index into kNamedKeys, offset by kKeyName, in its data; KeyName turns
 * that back into the protocol's key name. Scale actions hold 0 (fit) or a percent and sit in
 * FScales, which is how ScaleOf tells them apart. ShowScale and ShowControl only tick and enable
 * actions.
 */
#include "rdDesktopToolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

#include "DesktopMessages.h"

namespace zorvex {

namespace {

// Offset added to a key's index, so key data (257 and up) never matches a scale's 0 to 200, and
// KeyName of a scale action goes negative and yields empty.
constexpr int kKeyName = Qt::UserRole + 1;

// The caption passes through tr when the menu is built; name is what SendSpecialKey sends to the
// host.
struct TNamedKey {
  const char* caption;
  std::string_view name;
};
// The named key actions the host knows, as the menu offers them.
const TNamedKey kNamedKeys[] = {
    {"Alt+Tab", desktop_protocol::special::kAltTab},
    {"Shift+Alt+Tab", desktop_protocol::special::kShiftAltTab},
    {"Ctrl+Alt+Tab", desktop_protocol::special::kCtrlAltTab},
    {"Shift+Ctrl+Alt+Tab", desktop_protocol::special::kShiftCtrlAltTab},
    {"Win", desktop_protocol::special::kLeftWin},
    {QT_TRANSLATE_NOOP("zorvex::TrdDesktopToolbar", "Prawy Win"), desktop_protocol::special::kRightWin},
    {"Ctrl+Win", desktop_protocol::special::kHideDesktop},
    {"Shift+Ctrl+Win", desktop_protocol::special::kShowDesktop},
    {"Ctrl+Alt+C", desktop_protocol::special::kCopy},
};

// The action's key name is the text of a static string: its data holds the pointer's index.
void SetKeyName(QAction* a, size_t index) { a->setData(QVariant::fromValue(static_cast<int>(index) + kKeyName)); }

}  // namespace

TrdDesktopToolbar::TrdDesktopToolbar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("tbTools"));
  setMovable(false);
  setFloatable(false);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoFillBackground(true);

  aControl = addAction(tr("Sterowanie"));
  aControl->setCheckable(true);
  aControl->setToolTip(tr("Mysz, klawiatura i schowek sterują zdalnym komputerem [Win+C]"));
  aCtrlAltDel = addAction(QStringLiteral("Ctrl+Alt+Del"));
  aCtrlAltDel->setToolTip(tr("Wysyła Ctrl+Alt+Del do zdalnego komputera"));
  // The index one past the table stands for Ctrl+Alt+Del, which KeyName maps to kCtrlAltDel.
  SetKeyName(aCtrlAltDel, std::size(kNamedKeys));

  mKeys = new QMenu(this);
  // Menu action i carries index i, so the menu keeps the table's order.
  for (size_t i = 0; i < std::size(kNamedKeys); ++i) SetKeyName(mKeys->addAction(tr(kNamedKeys[i].caption)), i);
  aKeys = addAction(tr("Klawisze"));
  aKeys->setMenu(mKeys);
  aKeys->setToolTip(tr("Kombinacje klawiszy, których nie da się wysłać z tego komputera"));

  addSeparator();
  mScale = new QMenu(this);
  FScales = new QActionGroup(this);
  QAction* fit = mScale->addAction(tr("Dopasuj do okna"));
  // 0 means fit the window; ScaleOf returns it unchanged.
  fit->setData(0);
  FScales->addAction(fit);
  for (int percent : kScales) {
    QAction* a = mScale->addAction(QString::number(percent) + QStringLiteral("%"));
    a->setData(percent);
    FScales->addAction(a);
  }
  // The group is exclusive by default, so checking one scale unticks the others.
  for (QAction* a : FScales->actions()) a->setCheckable(true);
  mScale->addSeparator();
  aSmooth = mScale->addAction(tr("Wygładzanie przy zmniejszaniu"));
  aSmooth->setCheckable(true);
  aScale = addAction(tr("Skala"));
  aScale->setMenu(mScale);
  aFullScreen = addAction(tr("Pełny ekran"));
  aFullScreen->setCheckable(true);
  aFullScreen->setToolTip(tr("Pełny ekran [Win+S]; pasek wysuwa się przy górnej krawędzi"));

  addSeparator();
  aHide = addAction(tr("Ukryj pasek"));
  aHide->setToolTip(tr("Pasek wraca z menu pod prawym przyciskiem myszy"));
  aDisconnect = addAction(tr("Rozłącz"));
  aDisconnect->setToolTip(tr("Zamyka podgląd zdalnego pulpitu"));

  // Menus open at a click on the whole button.
  for (QAction* a : {aKeys, aScale})
    if (auto* b = qobject_cast<QToolButton*>(widgetForAction(a))) b->setPopupMode(QToolButton::InstantPopup);
  // No toolbar button takes the focus, so key presses stay with the desktop window.
  for (QAction* a : actions())
    if (QWidget* w = widgetForAction(a)) w->setFocusPolicy(Qt::NoFocus);
  // The toolbar starts with fit ticked and control off.
  ShowScale(0);
  ShowControl(false);
}

std::string_view TrdDesktopToolbar::KeyName(const QAction* action) {
  if (!action) return {};
  bool ok = false;
  const int v = action->data().toInt(&ok) - kKeyName;
  // v may equal the table size (the Ctrl+Alt+Del slot); data that is not an int fails ok.
  if (!ok || v < 0 || v > static_cast<int>(std::size(kNamedKeys))) return {};
  return v == static_cast<int>(std::size(kNamedKeys)) ? desktop_protocol::special::kCtrlAltDel : kNamedKeys[v].name;
}

int TrdDesktopToolbar::ScaleOf(const QAction* action) {
  // The smoothing action shares the menu but has no group, so it gets -1.
  if (!action || !action->actionGroup()) return -1;
  return action->data().toInt();
}

void TrdDesktopToolbar::ShowScale(int percent) {
  // A percent outside the group, e.g. 60, leaves every scale unticked.
  for (QAction* a : FScales->actions()) a->setChecked(a->data().toInt() == percent);
}

void TrdDesktopToolbar::ShowControl(bool on) {
  aControl->setChecked(on);
  aCtrlAltDel->setEnabled(on);
  aKeys->setEnabled(on);
}

}  // namespace zorvex
