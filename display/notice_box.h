// A message that waits for nobody: a non-modal box over a window, gone when the user closes it.
// The window programs tell with it what the user should know but need not answer (a sound device
// that does not open), so the program, a demo or a test goes on under it.
#pragma once

#include <QMessageBox>
#include <QString>

namespace dvr {

inline QMessageBox* ShowNoticeBox(QWidget* parent, const QString& text, const QString& objectName) {
  // Qt owns the box through its parent and deletes it when it is closed.
  auto* box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok, parent);
  box->setObjectName(objectName);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  return box;
}

}  // namespace dvr
