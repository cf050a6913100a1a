// remuxor-box CAPTION TEXT: one of Remuxor's messages as a box with an OK button. Remuxor starts it
// detached (message_box.h) and does not wait for it.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "converter/message_box.h"

namespace {

void AppendLine(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string bytes = line + "\n";
  (void)!::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // A platform that cannot start ends the program inside Qt; that leaves no core file behind.
  ::prctl(PR_SET_DUMPABLE, 0);
  QApplication app(argc, argv);
  const char* log = std::getenv(dvr::converter::kMessageBoxLogVariable);
  const bool closes_itself = log != nullptr && *log != '\0';
  const QString platform = QGuiApplication::platformName();
  // On a platform nobody sees, a box nobody can close would stay for ever.
  if (!closes_itself && (platform == "offscreen" || platform == "minimal")) return 0;

  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]), QMessageBox::Ok);
  box.setObjectName("remuxorMessage");
  if (closes_itself) {
    // Once the box is on screen, what it shows goes to the log, and it closes.
    QTimer::singleShot(0, &box, [&] {
      if (box.isVisible())
        AppendLine(log, dvr::converter::MessageLine(box.windowTitle().toStdString(), box.text().toStdString()));
      box.accept();
    });
  }
  box.exec();
  return 0;
}
