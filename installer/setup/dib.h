// The picture a skinned window draws: a bitmap held as a 24-bit image, drawn at its own size or
// stretched. Pictures come from the installer's resources by their number (":/setup/<id>.png").
#pragma once

#include <QImage>

class QPainter;

namespace dvr::setup {

class Dib {
public:
    // Loads picture `id` of the resources; false (and an empty picture) when there is none.
    bool LoadFromResource(int id);
    // Takes a copy of `image` as 24-bit RGB; false (and an empty picture) for a null image.
    bool CreateFromImage(const QImage& image);

    bool empty() const { return image_.isNull(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    const QImage& image() const { return image_; }

    // The whole picture at its own size with its top-left corner at (x, y).
    void Draw(QPainter& painter, int x, int y) const;
    // The whole picture scaled into the rectangle (x, y, width, height).
    void StretchDraw(QPainter& painter, int x, int y, int width, int height) const;

private:
    QImage image_;
};

}  // namespace dvr::setup
