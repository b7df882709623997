// Events of the component style that the library's controls share: Sender first; an
// unassigned event is skipped.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

namespace zorvex {

using TNotifyEvent = std::function<void(QObject* Sender)>;
// Key is a Qt::Key (the keypad's Enter arrives as Qt::Key_Return, one key as on the
// original platform); setting it to 0 swallows the key (another value does not replace
// the key: the event keeps its own).
using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, QPoint At)>;

}  // namespace zorvex
