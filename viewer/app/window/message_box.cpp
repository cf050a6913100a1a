/*
 * Creates the self-deleting warning box and shows it, parented to the active modal dialog when one
 * is open.
 */
#include "viewer/app/window/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace dvr::viewer {

QMessageBox* ShowMessageBox(QWidget* window, const QString& title, const QString& text) {
  QWidget* dialog = QApplication::activeModalWidget();
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, dialog ? dialog : window);
  box->setObjectName("messageBox");
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (dialog) {
    // Window modality blocks only that dialog, leaving the other windows usable.
    box->setWindowModality(Qt::WindowModal);
  } else {
    box->setModal(false);
  }
  box->show();
  return box;
}

}  // namespace dvr::viewer
