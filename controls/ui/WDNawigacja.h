// The navigation interface of the library's controls: five links to neighbour controls,
// by direction, that the arrow keys and Enter follow.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

namespace zorvex {

// Directions of the links; 0 is the control itself.
enum TNawigacjaKierunek {
  nkSam = 0,
  nkGora = 1,
  nkLewo = 2,
  nkPrawo = 3,
  nkDol = 4,
  nkNastepny = 5  // the control that Enter moves to
};

// The opposite direction (5 - d): up and down, left and right; none for 0 and 5.
constexpr int Przeciwny(int direction) noexcept {
  return direction >= nkGora && direction <= nkDol ? 5 - direction : -1;
}

// A control with neighbour links. Main thread only.
//
// Setting link d of A to B (B not A and not already the link) also sets B's opposite
// link back to A when B is a control of the library without one and is not being
// loaded. A link clears itself when the linked control is freed.
class INawigacja {
 public:
  virtual ~INawigacja() = default;
  // Link 0 is the control itself; nullptr for a direction the control has no link for.
  virtual QWidget* Link(int direction) const = 0;
  virtual void SetLink(int direction, QWidget* target) = 0;
  // True while the control is being loaded: it then takes no links back.
  virtual bool Ladowanie() const { return false; }
};

// The navigation interface of w, nullptr when w is no control of the library.
INawigacja* Nawigacja(QWidget* w);

// The stored links of one control: slots 1..5 that forget controls when they are freed.
class TLinki {
 public:
  QWidget* Get(int direction) const {
    return direction >= nkGora && direction <= nkNastepny ? FLinks[static_cast<size_t>(direction)].data()
                                                           : nullptr;
  }
  // Stores the link and sets the target's opposite link back to self when it has none.
  // maxDirection is 5, or 4 for controls without an Enter link. False when nothing was
  // stored (a direction out of range, self, or the link already there).
  bool Set(QWidget* self, int direction, QWidget* target, int maxDirection = nkNastepny);

 private:
  std::array<QPointer<QWidget>, 6> FLinks;  // [0] unused: link 0 is the control itself
};

// Can w take the focus now (shown, enabled, not refusing the focus)?
bool MozeMiecFokus(const QWidget* w);

// Moves the focus from source along its links in a direction: hop after hop past
// controls that cannot take the focus, stopping at a missing link or back at source. When
// the first hop's target has no link back, that link is set to source. False when no
// control took the focus.
bool PrzesunFokus(QWidget* source, int direction);

}  // namespace zorvex
