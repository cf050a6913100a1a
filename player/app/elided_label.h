// A one-line text that shows its end when it does not fit ("...录制完成" of a long clip path stays
// visible), and never widens its window.
#pragma once

#include <QLabel>
#include <QString>

namespace dvr::player {

class ElidedLabel final : public QLabel {
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  // What is on screen: the text, or its end behind "…" when it is too long.
  QString ShownText() const { return text(); }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString full_;
};

}  // namespace dvr::player
