// A picture that works as a button: a label showing a picture that reports a left click with its
// control number, and can show its pressed picture for the press effect.
#pragma once

#include <QImage>
#include <QLabel>

namespace dvr::setup {

class HoverStatic : public QLabel {
    Q_OBJECT
public:
    HoverStatic(int controlId, int normalPicture, int pressedPicture, QWidget* parent);

    int controlId() const { return controlId_; }
    void ShowPressed(bool pressed);
    bool showsPressed() const { return pressed_; }

signals:
    void clicked(int controlId);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int controlId_;
    QPixmap normal_;
    QPixmap pressedPicture_;
    bool pressed_ = false;
};

}  // namespace dvr::setup
