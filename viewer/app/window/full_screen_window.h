// The full-screen window: the video area moves into it, and Escape brings it back.
#pragma once

#include <QWidget>
#include <functional>

namespace dvr::viewer {

class FullScreenWindow final : public QWidget {
 public:
  // `leave` runs on Escape.
  explicit FullScreenWindow(std::function<void()> leave);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void()> leave_;
};

}  // namespace dvr::viewer
