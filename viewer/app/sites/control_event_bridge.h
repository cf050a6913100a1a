// Replies of the recorders reach the main window here. ControlEvents callbacks run on the
// connections' receive threads; the bridge copies their values and posts them to the window's
// thread, so no receive thread ever touches a widget. A reply runs there only while its
// connection is still the window's (`current`): one that was on its way when the site was
// disconnected, or when its dead connection was made again, reaches no site.
#pragma once

#include <QObject>
#include <functional>

#include "viewer/app/panes/call_queue.h"
#include "viewer/protocol/control_events.h"

namespace dvr::viewer {

struct ControlEventHandlers {
  std::function<void(const ConnectionKey&, const LoginContext&, const LoginReply&)> loginAccepted;
  std::function<void(const ConnectionKey&, const LoginContext&, const LoginReply&)> loginRefused;
  std::function<void(const ConnectionKey&, const std::string&)> connectionLost;
  std::function<void(const ConnectionKey&, const PresetNamesReply&)> presetNames;
  std::function<void(const ConnectionKey&, const DeviceInfoReply&)> deviceInfo;
  std::function<void(const ConnectionKey&, const RecordingIndexReply&)> recordingIndex;
  std::function<void(const ConnectionKey&, const DayMaskReply&)> dayMasks;
  std::function<void(const ConnectionKey&, uint64_t count)> strayReplies;
  // On the receiver's thread: the connection that `key` names is still in use. Unset: all are.
  std::function<bool(const ConnectionKey&)> current;
};

class ControlEventBridge final : public ControlEvents {
 public:
  // Handlers run on `receiver`'s thread, and only while it exists.
  ControlEventBridge(QObject* receiver, ControlEventHandlers handlers)
      : calls_(new CallQueue(receiver)), handlers_(std::move(handlers)) {}

  void OnLoginAccepted(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply) override {
    Post(key, [this, key, login, reply] { if (handlers_.loginAccepted) handlers_.loginAccepted(key, login, reply); });
  }
  void OnLoginRefused(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply) override {
    Post(key, [this, key, login, reply] { if (handlers_.loginRefused) handlers_.loginRefused(key, login, reply); });
  }
  void OnConnectionLost(const ConnectionKey& key, const std::string& why) override {
    Post(key, [this, key, why] { if (handlers_.connectionLost) handlers_.connectionLost(key, why); });
  }
  void OnPresetNames(const ConnectionKey& key, const PresetNamesReply& reply) override {
    Post(key, [this, key, reply] { if (handlers_.presetNames) handlers_.presetNames(key, reply); });
  }
  void OnDeviceInfo(const ConnectionKey& key, const DeviceInfoReply& reply) override {
    Post(key, [this, key, reply] { if (handlers_.deviceInfo) handlers_.deviceInfo(key, reply); });
  }
  void OnRecordingIndex(const ConnectionKey& key, const RecordingIndexReply& reply) override {
    Post(key, [this, key, reply] { if (handlers_.recordingIndex) handlers_.recordingIndex(key, reply); });
  }
  void OnDayMasks(const ConnectionKey& key, const DayMaskReply& reply) override {
    Post(key, [this, key, reply] { if (handlers_.dayMasks) handlers_.dayMasks(key, reply); });
  }
  // One report in flight per connection: it takes the count when it runs.
  void OnStrayReplies(const ConnectionKey& key, std::shared_ptr<StrayReplyCount> count) override {
    Post(key, [this, key, count] { if (handlers_.strayReplies) handlers_.strayReplies(key, count->Take()); });
  }

 private:
  void Post(const ConnectionKey& key, std::function<void()> call) {
    calls_->Post([this, key, call = std::move(call)] {
      if (!handlers_.current || handlers_.current(key)) call();
    });
  }

  CallQueue* calls_;  // a child of the receiver
  ControlEventHandlers handlers_;
};

}  // namespace dvr::viewer
