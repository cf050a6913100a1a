// Keys the player's windows never react to (the up and down arrows, A, D, keypad 1 and 4): dropped
// before any widget of those windows sees them, so no slider moves on them. Other windows (the open,
// save and print dialogs) get every key: a path ending in ".dvr" is typed whole there.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace dvr::player {

class DroppedKeysFilter final : public QObject {
 public:
  // Watches the application's key events for the widgets of `windows`.
  explicit DroppedKeysFilter(std::vector<QPointer<QWidget>> windows, QObject* parent = nullptr);
  static bool IsDropped(int key, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InOurWindows(QObject* watched) const;

  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace dvr::player
