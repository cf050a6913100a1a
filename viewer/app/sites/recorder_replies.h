// What the recorders answered, on the user-interface thread. The window turns the control
// connections' replies (queued through its ControlEventBridge) into these signals; the features
// that asked connect to the ones they need (the menus to preset names and outputs, the recording
// search to day masks, indexes and its own logins).
#pragma once

#include <QObject>
#include <QString>

#include "viewer/protocol/control_events.h"

namespace dvr::viewer {

class RecorderReplies final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  // A recorder's cameras were put in the tree after its login was accepted.
  void CameraTreeBuilt(const QString& siteText, int cameras, int controlPort);
  void PresetNamesReceived(const ConnectionKey& key, const PresetNamesReply& reply);
  void DeviceInfoReceived(const ConnectionKey& key, const DeviceInfoReply& reply);
  void RecordingIndexReceived(const ConnectionKey& key, const RecordingIndexReply& reply);
  void DayMasksReceived(const ConnectionKey& key, const DayMaskReply& reply);
  // A login sent for the recording search was accepted (the search keeps its own camera list).
  void SearchLoginAccepted(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply);
};

}  // namespace dvr::viewer
