// The base of every installer window: a dialog without a title bar whose background is a picture
// (tiled, stretched or centred). Texts, radio buttons and group boxes do not fill their background,
// so they show the picture behind them; without a picture the window keeps its ordinary colours.
#pragma once

#include "installer/setup/dib.h"

#include <QDialog>

namespace dvr::setup {

enum class BackgroundMode { Tiled = 0, Stretched = 1, Centred = 2 };

class BitmapDialog : public QDialog {
    Q_OBJECT
public:
    explicit BitmapDialog(QWidget* parent = nullptr);

    // Loads picture `id` as the background; false when it cannot be loaded (the ordinary
    // background is used then).
    bool SetBitmap(int id, BackgroundMode mode);
    // The same with a picture at hand.
    bool SetBackgroundImage(const QImage& image, BackgroundMode mode);

    BackgroundMode backgroundMode() const { return mode_; }
    const Dib& background() const { return dib_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Dib dib_;
    BackgroundMode mode_ = BackgroundMode::Tiled;
};

}  // namespace dvr::setup
