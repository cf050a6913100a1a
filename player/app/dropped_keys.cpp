/*
 * An event filter swallows a fixed set of key presses and shortcut overrides, but only for widgets
 * whose top-level window is one of the listed windows; everything else goes on to QObject's
 * default filter.
 */
#include "player/app/dropped_keys.h"

#include <QKeyEvent>

namespace dvr::player {

DroppedKeysFilter::DroppedKeysFilter(std::vector<QPointer<QWidget>> windows, QObject* parent)
    : QObject(parent), windows_(std::move(windows)) {}

bool DroppedKeysFilter::IsDropped(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_A || key == Qt::Key_D) return true;
  // 1 and 4 are dropped only from the keypad; the main row's 1 and 4 pass.
  return (modifiers & Qt::KeypadModifier) && (key == Qt::Key_1 || key == Qt::Key_4);
}

bool DroppedKeysFilter::InOurWindows(QObject* watched) const {
  const auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  const QWidget* window = widget->window();
  // A QPointer turns null when its window is deleted, so a closed window never matches.
  for (const QPointer<QWidget>& w : windows_)
    if (w && w == window) return true;
  return false;
}

bool DroppedKeysFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (IsDropped(k->key(), k->modifiers()) && InOurWindows(watched)) return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace dvr::player
