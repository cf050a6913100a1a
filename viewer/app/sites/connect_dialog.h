// The Connect dialog: a recorder's address (with the last eight in a list), its user, password
// and control port, and whether to remember it as a site. Connect hands the values to the main
// window, which opens or reuses the control connection and sends the login; closing the dialog
// in any way stores the address history and the password (sealed) in [NETWORK].
#pragma once

#include <QDialog>
#include <functional>

#include "viewer/protocol/control_events.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace dvr::viewer {

class CredentialStore;
class SiteBook;
class ViewerSettings;

struct ConnectRequest {
  SiteRecord site;
  bool saveSite = false;
};

class ConnectDialog final : public QDialog {
  Q_OBJECT
 public:
  // `connectSite` returns an empty text when the login went out, else the message to show.
  ConnectDialog(ViewerSettings& settings, const CredentialStore* store, const SiteBook& book,
                std::function<QString(const ConnectRequest&)> connectSite,
                std::function<void(const QString&, const QString&)> warn, QWidget* parent = nullptr);

  // The Connect button: true when the login went out and the dialog closed.
  bool TryConnect();

 protected:
  void done(int result) override;

 private:
  ViewerSettings& settings_;
  const CredentialStore* store_;
  const SiteBook& book_;
  std::function<QString(const ConnectRequest&)> connectSite_;
  std::function<void(const QString&, const QString&)> warn_;
  QComboBox* address_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* port_;
  QLineEdit* streamPort_;
  QLineEdit* filePort_;
  QLineEdit* siteName_;
  QCheckBox* portBox_;
  QCheckBox* remember_;
};

}  // namespace dvr::viewer
