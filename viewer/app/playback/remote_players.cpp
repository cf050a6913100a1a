/*
 * Keeps one RemoteFilePlayer per pane, each playing one camera of the search site. Each player's
 * pictures reach the pane through a PaneSinkGate, and a RemoteStill adapter serves the snapshot
 * and print commands. SetSearchSite must come first, since CreateRemotePlayer refuses to run
 * without a recorder host. Player threads reach this object only through CallQueue posts that hold
 * a weak_ptr to self_. Closing a camera closes its gate at once and hands the player, then the
 * gate, to retirer_. Every restart uses the shared cif_ flag.
 */
#include "viewer/app/playback/remote_players.h"

#include <QString>

#include "viewer/app/panes/call_queue.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {
namespace {

// The camera's name follows this prefix when cameraNames_ has an entry for it.
constexpr const char* kCaptionPrefix = "Remote File : ";

// The snapshot and print commands' view of a remote file player.
class RemoteStill final : public PaneStillSource {
 public:
  explicit RemoteStill(RemoteFilePlayer& player) : player_(player) {}
  bool PauseForStill() override { return player_.PauseForStill(); }
  void ResumeAfterStill() override { player_.ResumeAfterStill(); }
  bool CopyCurrentPicture(StillPicture& out) const override {
    return player_.CopyCurrentPicture(out.yuy2, out.width, out.height);
  }

 private:
  // The adapter holds a reference, so it must go before its player; the destructor and
  // CloseRemotePlayer both reset stills_ first.
  RemoteFilePlayer& player_;
};

}  // namespace

RemotePlayers::RemotePlayers(RemotePlayersHost host, CallQueue& calls, Options options)
    : host_(std::move(host)), calls_(calls), options_(std::move(options)), self_(std::make_shared<RemotePlayers*>(this)) {}

RemotePlayers::~RemotePlayers() {
  // Calls posted from here on find no object and return.
  self_.reset();
  for (auto& p : players_) {
    if (p) p->Stop();
  }
  // The adapters hold references to the players, so they are destroyed before them.
  for (auto& s : stills_) s.reset();
  for (auto& p : players_) p.reset();  // joins each player's threads
}

void RemotePlayers::SetSearchSite(const std::string& host, uint16_t controlPort, std::vector<std::string> cameraNames) {
  recorderHost_ = host;
  // For example, control port 5000 gives file port 5002. cameraNames is indexed by the 0-based
  // camera.
  filePort_ = static_cast<uint16_t>(controlPort + 2);
  cameraNames_ = std::move(cameraNames);
}

int RemotePlayers::PaneOfCamera(int camera) const {
  for (int pane = 0; pane < kMaxPanes; ++pane) {
    const auto& p = players_[static_cast<size_t>(pane)];
    if (p && p->Camera() == camera) return pane;
  }
  return -1;
}

RemoteFilePlayer* RemotePlayers::PlayerOfPane(int pane) const {
  if (pane < 0 || pane >= kMaxPanes) return nullptr;
  return players_[static_cast<size_t>(pane)].get();
}

PaneStillSource* RemotePlayers::StillSourceOfPane(int pane) {
  if (!PlayerOfPane(pane)) return nullptr;
  return stills_[static_cast<size_t>(pane)].get();
}

bool RemotePlayers::CreateRemotePlayer(int camera) {
  if (camera < 0 || recorderHost_.empty()) return false;
  // A camera that already has a pane is reused as it is.
  if (PaneOfCamera(camera) >= 0) return true;
  if (host_.grid->PanesInUse() >= kMaxPanes) {
    host_.notify("Warning", QString::fromUtf8(text::kNoFreePane));
    return false;
  }
  const int pane = host_.allocatePane();
  // allocatePane returns -1 without telling the user, so the method returns false quietly.
  if (pane < 0) return false;

  RemotePlayerSetup setup;
  setup.pane = pane;
  setup.camera = camera;
  setup.host = recorderHost_;
  setup.file_port = filePort_;
  setup.caption = kCaptionPrefix;
  if (static_cast<size_t>(camera) < cameraNames_.size()) setup.caption += cameraNames_[static_cast<size_t>(camera)];
  setup.record_disk = host_.settings->RecordDisk();
  // The gate is created before the player so that the player's sink points at it.
  // CloseRemotePlayer retires the gate after the player.
  gates_[static_cast<size_t>(pane)] = std::make_unique<PaneSinkGate>(host_.video->Slots(), pane);
  setup.sink = gates_[static_cast<size_t>(pane)].get();
  setup.display = host_.display;
  setup.sound = options_.sound;
  setup.decoders = options_.decoders;
  setup.connect = options_.connect;
  CallQueue* calls = &calls_;
  std::weak_ptr<RemotePlayers*> self = self_;
  // This runs on a player thread and only posts; the generation check on the window's side drops
  // ends that were overtaken.
  setup.ended = [calls, self](int p, int c, uint64_t generation) {
    calls->Post([self, p, c, generation] {
      auto alive = self.lock();
      if (!alive) return;
      RemotePlayers& players = **alive;
      RemoteFilePlayer* player = players.PlayerOfPane(p);
      // A newer playback, a stop or a close came first: this end is not the pane's any more.
      if (!player || player->Camera() != c || player->Generation() != generation) return;
      if (players.options_.ended) players.options_.ended(p, c);
    });
  };
  // "connect failed" is shown as it is. Other messages get the 1-based pane, so pane 0 gives "pane
  // 1: …".
  setup.report = [calls, self](int p, const std::string& message) {
    calls->Post([self, p, message] {
      auto alive = self.lock();
      if (!alive) return;
      (*alive)->host_.notify("Warning", message == "connect failed"
                                            ? QString::fromStdString(message)
                                            : QString::fromStdString("pane " + std::to_string(p + 1) + ": " + message));
    });
  };
  players_[static_cast<size_t>(pane)] = std::make_unique<RemoteFilePlayer>(std::move(setup));
  stills_[static_cast<size_t>(pane)] = std::make_unique<RemoteStill>(*players_[static_cast<size_t>(pane)]);
  host_.grid->SetKind(pane, PaneKind::Remote);
  host_.video->SetSelectedPane(pane);
  host_.display->selected_pane = pane;
  return true;
}

bool RemotePlayers::PlayRemoteRecording(const std::string& recorderPath, uint32_t offsetSeconds, int camera,
                                        uint32_t startSecond) {
  const int pane = PaneOfCamera(camera);
  if (pane < 0) return false;
  // A nonzero result from Restart counts as success; the play uses the current CIF mode.
  return players_[static_cast<size_t>(pane)]->Restart(recorderPath, offsetSeconds, startSecond, cif_) != 0;
}

void RemotePlayers::StopRemotePlayerOfCamera(int camera) {
  const int pane = PaneOfCamera(camera);
  if (pane >= 0) players_[static_cast<size_t>(pane)]->Stop();
}

void RemotePlayers::CloseRemotePlayer(int camera) {
  const int pane = PaneOfCamera(camera);
  if (pane < 0) return;
  const size_t i = static_cast<size_t>(pane);
  players_[i]->Stop();
  // The pane is the window's again from here, whatever the player's threads still do.
  gates_[i]->Close();
  stills_[i].reset();
  // Destroyed in this order, the player (which joins its threads) before its gate.
  retirer_.Retire(std::move(players_[i]));
  retirer_.Retire(std::move(gates_[i]));
  // The pane is freed and its last picture cleared.
  host_.grid->SetKind(pane, PaneKind::Free);
  host_.video->ClearPane(pane);
}

std::optional<uint32_t> RemotePlayers::FirstActiveShownSecond() const {
  // Panes are scanned in order, so "first" means the lowest pane.
  for (const auto& p : players_) {
    if (!p || p->State() == RemoteFilePlayer::kStopped) continue;
    // Before its first picture a player stands where it was asked to begin.
    return p->ShownSecond().value_or(p->RequestedSecond());
  }
  return std::nullopt;
}

bool RemotePlayers::IsPlaying(int camera) const {
  const int pane = PaneOfCamera(camera);
  return pane >= 0 && players_[static_cast<size_t>(pane)]->State() != RemoteFilePlayer::kStopped;
}

void RemotePlayers::RestartAtShownPicture(RemoteFilePlayer& player) {
  const std::string path = player.RecorderPath();
  // A player that has never been given a file has nothing to restart.
  if (path.empty()) return;
  const uint32_t start = player.StartSecond();
  const uint32_t shown = player.ShownSecond().value_or(player.RequestedSecond());
  // A picture before the file's start (a recording over midnight, a damaged date) starts at 0.
  const uint32_t offset = shown > start ? shown - start : 0;
  player.Restart(path, offset, start, cif_);
}

void RemotePlayers::SetCifMode(bool on) {
  cif_ = on;
  if (host_.showCifMode) host_.showCifMode(on);
  // Stopped players are left alone and pick up cif_ on their next restart.
  for (auto& p : players_) {
    if (p && p->State() != RemoteFilePlayer::kStopped) RestartAtShownPicture(*p);
  }
}

int RemotePlayers::CopiesRunning() const {
  int n = 0;
  // Each recording player adds 1 through the bool-to-int conversion.
  for (const auto& p : players_) n += p && p->Recording();
  return n;
}

void RemotePlayers::PlayPausePane(int pane) {
  RemoteFilePlayer* p = PlayerOfPane(pane);
  if (!p) return;
  switch (p->State()) {
    case RemoteFilePlayer::kPlaying: p->Pause(); break;
    case RemoteFilePlayer::kPaused: p->Resume(); break;
    // Any state other than playing or paused restarts the player at its shown picture.
    default: RestartAtShownPicture(*p); break;
  }
}

void RemotePlayers::StopPane(int pane) {
  if (RemoteFilePlayer* p = PlayerOfPane(pane)) p->Stop();
}

void RemotePlayers::ToggleRecording(int pane) {
  RemoteFilePlayer* p = PlayerOfPane(pane);
  if (!p) return;
  if (p->Recording()) {
    p->StopRecording();
    return;
  }
  // An empty reason means the copy started; anything else is shown to the user.
  const std::string why = p->StartRecording();
  if (!why.empty()) host_.notify("Warning", QString::fromStdString("The copy did not start: " + why));
}

}  // namespace dvr::viewer
