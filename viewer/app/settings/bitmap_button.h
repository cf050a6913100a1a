// The image button of the viewer's window: the normal look while released, the pressed look while
// held. Commands run on its release by the user (the PTZ panel also acts on the press); its look
// can be set from outside, so a command shows its state on the button.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace dvr::viewer {

class BitmapButton final : public QWidget {
  Q_OBJECT
 public:
  BitmapButton(QPixmap normal, QPixmap pressed, QWidget* parent = nullptr);
  bool Released() const { return released_; }
  void SetReleased(bool released);
  void SetLooks(QPixmap normal, QPixmap pressed);

 signals:
  void Pressed();
  void ReleasedByUser();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QPixmap normal_, pressed_;
  bool released_ = true;
  bool held_ = false;
};

}  // namespace dvr::viewer
