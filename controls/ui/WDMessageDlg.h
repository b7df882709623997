// WDMessageDlg: the library's message box, with a replacement routine for programs and
// tests without a screen.
#pragma once

#include <QFlags>
#include <QString>
#include <functional>
#include <type_traits>

#include "rtcTypes.h"

class QWidget;

namespace zorvex {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes = 0x1,
  mbNo = 0x2,
  mbOK = 0x4,
  mbCancel = 0x8,
  mbAbort = 0x10,
  mbRetry = 0x20,
  mbIgnore = 0x40,
  mbAll = 0x80,
  mbNoToAll = 0x100,
  mbYesToAll = 0x200,
  mbHelp = 0x400
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)

// What a dialog returns: the button pressed (mrNone when it was closed otherwise).
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

// Raised by a call from a thread other than the main thread.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// Shows text (always as plain text: it may come from outside) with the buttons given and
// returns the modal result. With a replacement installed, the replacement answers
// instead, from any thread. Otherwise main thread only: another thread gets
// EAssertionFailed "WDMessageDlg poza głównym wątkiem (WDFunGUI)".
//
// An Enter still held down from before (its repeats) cannot close the box, and the Enter
// that closed it, with every key still pending, reaches no other control. helpContext
// is handed to the replacement; this program has no help system to open.
int WDMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext,
                 QWidget* parent = nullptr);
// The short form: the custom kind with one "OK" button.
int WDMessageDlg(const QString& text, QWidget* parent = nullptr);

// The replacement routine: any callable taking (text, kind, buttons, help context) or
// only the text, returning the modal result. Empty by default.
class TWDMessageDlgReplacement {
 public:
  using TCall = std::function<int(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                                  int helpContext)>;
  TWDMessageDlgReplacement() = default;
  template <class F>
    requires std::is_invocable_r_v<int, F&, const QString&, TMsgDlgType, TMsgDlgButtons, int>
  TWDMessageDlgReplacement(F f) : FCall(std::move(f)) {}
  template <class F>
    requires(!std::is_invocable_r_v<int, F&, const QString&, TMsgDlgType, TMsgDlgButtons, int> &&
             std::is_invocable_r_v<int, F&, const QString&>)
  TWDMessageDlgReplacement(F f)
      : FCall([f = std::move(f)](const QString& text, TMsgDlgType, TMsgDlgButtons, int) mutable {
          return f(text);
        }) {}

  explicit operator bool() const { return static_cast<bool>(FCall); }
  int operator()(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int help) const {
    return FCall(text, kind, buttons, help);
  }

 private:
  TCall FCall;
};
// Installs (or, with an empty one, removes) the replacement routine. Main thread.
void SetWDMessageDlgReplacement(TWDMessageDlgReplacement replacement);

}  // namespace zorvex

Q_DECLARE_OPERATORS_FOR_FLAGS(zorvex::TMsgDlgButtons)
