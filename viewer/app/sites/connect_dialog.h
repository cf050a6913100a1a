// The Connect dialog: a recorder's address (with the last eight in a list), its user, password
// and control port, and whether to remember it as a site. Connect hands the values to the main
// window, which opens or reuses the control connection (off the window's thread) and sends the
// login; the dialog closes once the login went out, or shows why not and stays. Closing the
// dialog in any way stores the address history and the password (sealed) in [NETWORK].
#pragma once

#include <QDialog>
#include <functional>

#include "viewer/protocol/control_events.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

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
  // `connectSite` calls `done` on this thread (at once or later) with an empty text when the
  // login went out, else the message to show.
  using SiteConnector = std::function<void(const ConnectRequest&, std::function<void(const QString& error)> done)>;
  ConnectDialog(ViewerSettings& settings, const CredentialStore* store, const SiteBook& book, SiteConnector connectSite,
                std::function<void(const QString&, const QString&)> warn, QWidget* parent = nullptr);

  // The Connect button: true when the connect went out (the dialog closes when its login went
  // out; a failure is shown and the dialog stays); false when the values were refused.
  bool TryConnect();

 protected:
  void done(int result) override;

 private:
  ViewerSettings& settings_;
  const CredentialStore* store_;
  const SiteBook& book_;
  SiteConnector connectSite_;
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
  QPushButton* connectButton_;
};

}  // namespace dvr::viewer
