// The library's one-line edit box: letter case and length rules on every change, the
// change and key-down events of the component style, and neighbour links that the
// arrow keys and Enter follow.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <array>
#include <functional>

namespace zorvex {

class TWDMaskEdit;

// Events: Sender first; an unassigned event is skipped.
using TNotifyEvent = std::function<void(QObject* Sender)>;
// Key is a Qt::Key (the keypad's Enter arrives as Qt::Key_Return, one key as on the
// original platform); setting it to 0 swallows the key (another value does not replace
// the key: the event keeps its own).
using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// Directions of the neighbour links (navigation interface): 0 is the control itself.
enum TNawigacjaKierunek {
  nkSam = 0,
  nkGora = 1,
  nkLewo = 2,
  nkPrawo = 3,
  nkDol = 4,
  nkNastepny = 5
};

// Main (user-interface) thread only. The parent widget owns the box as usual in Qt.
//
// Text rules, applied to typed, pasted and programmatically set text alike: characters
// below 32 and characters code page 1250 lacks are dropped (the text travels as 8-bit
// text), CharCase is applied, and a non-zero MaxLength cuts the rest. OnChange runs once
// per change of the resulting text.
class TWDMaskEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TWDMaskEdit(QWidget* parent = nullptr);
  ~TWDMaskEdit() override;
  TWDMaskEdit(const TWDMaskEdit&) = delete;
  TWDMaskEdit& operator=(const TWDMaskEdit&) = delete;

  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase value);
  // 0: no limit. Counted in characters (each one byte in code page 1250).
  int MaxLength() const { return FMaxLength; }
  virtual void SetMaxLength(int value);

  // The key code of the last key pressed (0 before any).
  int LastKey() const { return FLastKey; }

  // Link in a direction (1..5); link 0 is the box itself. Setting link d to b also sets
  // b's opposite link (5 - d) back to this box when b is a box of this library without
  // one. A link clears itself when the linked control is freed.
  QWidget* Link(int direction) const;
  void SetLink(int direction, QWidget* target);

  TNotifyEvent OnChange;
  TKeyEvent OnKeyDown;

 protected:
  // The text as the rules above leave it; data types of the box extend this.
  virtual QString FilterText(const QString& text) const;
  // Runs after every change of the filtered text, before OnChange.
  virtual void Change();
  // After OnKeyDown kept the key: true when the box used it (navigation), so the standard
  // edit handling is skipped.
  virtual bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // Follows links in a direction, past controls that cannot take the focus, and focuses
  // the first one that can; false when there is none.
  bool MoveFocus(int direction);

  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TextChanged(const QString& text);

  TEditCharCase FCharCase = TEditCharCase::ecNormal;
  int FMaxLength = 0;
  int FLastKey = 0;
  bool FInChange = false;
  QString FLastText;
  std::array<QPointer<QWidget>, 6> FLinks;  // [0] unused: link 0 is this box
};

}  // namespace zorvex
