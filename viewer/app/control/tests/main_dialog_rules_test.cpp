// The main window's rules without a window: control placement, layout refusals, the audio menu,
// the popup menus' entries and states, and the PTZ panel's codes and toggles.
#include <gtest/gtest.h>

#include <atomic>

#include "viewer/app/control/audio_menu.h"
#include "viewer/app/control/layout_commands.h"
#include "viewer/app/control/pane_menus.h"
#include "viewer/app/control/placement.h"
#include "viewer/app/control/ptz_control.h"

namespace dvr::viewer {
namespace {

struct Where {
  int x, y;
};

// Returns the top-left corner of a control on a w by h screen. An id PlaceControl does not know
// fails here, tagged with the id, and yields -1, -1, so the caller's coordinate checks fail too
// instead of reading an empty optional.
Where At(int id, int w, int h) {
  auto p = PlaceControl(id, w, h);
  EXPECT_TRUE(p.has_value()) << id;
  return p ? Where{p->x, p->y} : Where{-1, -1};
}

struct PlacedAt {
  int id, x, y;
};

// Checks each row's id against its expected corner on one screen size. Every failure message
// carries the id, so a mismatch points at its row.
void ExpectPlaced(std::initializer_list<PlacedAt> rows, int w, int h) {
  for (const auto& r : rows) {
    const Where at = At(r.id, w, h);
    EXPECT_EQ(at.x, r.x) << r.id;
    EXPECT_EQ(at.y, r.y) << r.id;
  }
}

// The 1024 by 768 layout is a table of fixed corners, not a scaled one. Some ids share a corner:
// kCmdCif sits exactly on kCmdFast.
TEST(Placement, ReferenceScreenKeepsFixedPositions) {
  ExpectPlaced({{kCmdExit, 886, 678},     {kCmdMinimise, 844, 713}, {kCmdSound, 731, 699},   {kCmdSnapshot, 678, 699},
              {kCmdPrint, 626, 699},    {kCmdPtzToggleC, 900, 435}, {kCmdLayout4, 866, 319}, {kCmdLayout9, 903, 319},
              {kCmdLayout16, 940, 319}, {kCmdLayout25, 866, 355}, {kCmdLayout36, 903, 355}, {kCmdFullScreen, 940, 355},
              {kCmdConnect, 856, 24},   {kCmdSettings, 890, 24},  {kCmdEnlarge, 925, 24},  {kCmdOpenFile, 960, 24},
              {kCtlTree, 847, 58},      {kCmdPlayPause, 29, 715}, {kCmdStop, 70, 715},     {kCmdFast, 111, 715},
              {kCmdStep, 149, 715},     {kCmdCif, 111, 715},      {kCtlSpeedCombo, 201, 715}, {kCtlPositionBar, 262, 715},
              {kCtlTimeText, 550, 715}},
               1024, 768);
  EXPECT_EQ(PlaceControl(kCtlTree, 1024, 768)->width, 150);
  EXPECT_EQ(PlaceControl(kCtlTree, 1024, 768)->height, 250);
  EXPECT_EQ(PlaceControl(kCtlPositionBar, 1024, 768)->width, 280);
  // The speed combo and the position bar are placed but hidden on this screen, and so are the six
  // decorations from kCtlDecoration1179 to kCtlDecoration1184.
  EXPECT_FALSE(PlaceControl(kCtlSpeedCombo, 1024, 768)->visible);
  EXPECT_FALSE(PlaceControl(kCtlPositionBar, 1024, 768)->visible);
  for (int id = kCtlDecoration1179; id <= kCtlDecoration1184; ++id) EXPECT_FALSE(PlaceControl(id, 1024, 768)->visible);
  // An id with no placement gives an empty optional, not a zero rectangle.
  EXPECT_FALSE(PlaceControl(4242, 1024, 768).has_value());
}

// On every screen no control lies partly over another: the camera tree starts under the four
// buttons above it, and the CIF button lies exactly where the fast button is (one shows over the
// other) instead of showing a strip of itself beside it.
TEST(Placement, NoControlLiesPartlyOverAnother) {
  // The speed combo, the position bar and the decorations, hidden on the reference screen, are
  // left out of this list.
  const int ids[] = {kCmdExit,     kCmdMinimise, kCmdSound,       kCmdSnapshot,    kCmdPrint,     kCmdPtzToggleC,
                     kCmdLayout4,  kCmdLayout9,  kCmdLayout16,    kCmdLayout25,    kCmdLayout36,  kCmdFullScreen,
                     kCmdConnect,  kCmdSettings, kCmdEnlarge,     kCmdOpenFile,    kCtlTree,      kCmdPlayPause,
                     kCmdStop,     kCmdFast,     kCmdStep,        kCmdCif,         kCtlTimeText};
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{1280, 1024}, std::pair{1600, 1200}, std::pair{1920, 1080}}) {
    for (int a : ids)
      for (int b : ids) {
        // Each unordered pair is checked once, and a control is never compared with itself.
        if (a >= b) continue;
        const auto p = *PlaceControl(a, w, h), q = *PlaceControl(b, w, h);
        // Two rectangles are apart when one ends at or before the other starts on either axis.
        // Touching edges count as apart: a 40-wide control at x 0 and another at x 40 pass.
        const bool apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y || q.y + q.height <= p.y;
        // Exact overlap is the allowed case for controls stacked on one spot, such as CIF over
        // fast. Any other intersection fails and reports the screen size and both ids.
        const bool same = p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
        EXPECT_TRUE(apart || same) << w << "x" << h << ": " << a << " and " << b;
      }
  }
}

// Screens that are not 1024 wide place controls at fractions, in thousandths, of the screen size,
// so no row here repeats the reference table.
TEST(Placement, OtherScreensUseThousandths) {
  // 1280 x 1024: X = 1164, 590/1000 H = 604.
  ExpectPlaced({{kCmdExit, 1164, 931},      {kCmdMinimise, 1119, 962},   {kCmdSound, 960, 942},
              {kCmdPtzToggleC, 1164, 642}, {kCmdLayout4, 1120, 522},   {kCmdFullScreen, 1209, 563},
              {kCmdConnect, 1113, 235},   {kCtlTree, 1105, 269},       {kCmdPlayPause, 76, 962},
              {kCtlDecoration1179, 1125, 604}, {kCtlDecoration1182, 1154, 829}, {kCtlDecoration1184, 1204, 870}},
               1280, 1024);
  // The tree measures 153 by 248 here, against 150 by 250 at 1024 by 768.
  EXPECT_EQ(PlaceControl(kCtlTree, 1280, 1024)->width, 153);
  EXPECT_EQ(PlaceControl(kCtlTree, 1280, 1024)->height, 248);  // under the buttons above it, its bottom kept
  EXPECT_EQ(PlaceControl(kCtlPositionBar, 1280, 1024)->width, 332);
  // The decorations hidden on the reference screen show on this one.
  EXPECT_TRUE(PlaceControl(kCtlDecoration1179, 1280, 1024)->visible);
  // A 1024-wide screen of another height is still the reference layout.
  EXPECT_EQ(At(kCmdExit, 1024, 600).x, 886);
}

TEST(Placement, SkinPiecesAroundTheVideoAreaOrStretchedOverTheScreen) {
  // On the reference width, four fixed pieces frame the video area: a 9-high strip on top, a
  // 9-wide strip on the left, a 101-high strip along the bottom, and a 206-wide column at x 818
  // spanning the full height. The fourth field is false in all four.
  const std::vector<SkinPiece> reference = {
      {419, 0, 0, false, 1024, 9}, {417, 0, 9, false, 9, 658}, {416, 0, 667, false, 1024, 101}, {418, 818, 0, false, 206, 768}};
  EXPECT_EQ(SkinPieces(1024, 768), reference);
  EXPECT_EQ(SkinPieces(1024, 600), reference);  // the width decides
  // Any other width uses a single piece covering the whole screen, with the fourth field set.
  EXPECT_EQ(SkinPieces(1280, 1024), (std::vector<SkinPiece>{{458, 0, 0, true, 1280, 1024}}));
}

TEST(Placement, PtzButtons) {
  const struct {
    PtzButton b;
    int rx, ry, ox, oy;
  } rows[] = {
      {PtzButton::Up, 892, 407, 1156, 612},       {PtzButton::Left, 871, 428, 1135, 633},
      {PtzButton::Right, 947, 428, 1211, 633},    {PtzButton::Down, 892, 483, 1156, 688},
      {PtzButton::FocusFar, 869, 530, 1128, 747}, {PtzButton::FocusNear, 963, 530, 1228, 747},
      {PtzButton::IrisOpen, 869, 566, 1128, 788}, {PtzButton::IrisClose, 963, 566, 1228, 788},
      {PtzButton::ZoomWide, 869, 604, 1128, 829}, {PtzButton::ZoomTele, 963, 604, 1228, 829},
      {PtzButton::ToggleB, 886, 630, 1146, 877},  {PtzButton::ToggleA, 936, 630, 1209, 877},
  };
  // Each PTZ button has one corner on the reference screen and one on 1280 by 1024. A failure
  // message carries the button's enum value.
  for (const auto& r : rows) {
    const ControlPlacement ref = PlacePtzButton(r.b, 1024, 768);
    const ControlPlacement other = PlacePtzButton(r.b, 1280, 1024);
    EXPECT_EQ(ref.x, r.rx) << static_cast<int>(r.b);
    EXPECT_EQ(ref.y, r.ry) << static_cast<int>(r.b);
    EXPECT_EQ(other.x, r.ox) << static_cast<int>(r.b);
    EXPECT_EQ(other.y, r.oy) << static_cast<int>(r.b);
  }
  // A bitmap id depends on the screen width as well as on the button, and the pressed face has its
  // own id.
  EXPECT_EQ(PtzButtonBitmaps(PtzButton::FocusFar, 1024).normal, 468);
  EXPECT_EQ(PtzButtonBitmaps(PtzButton::FocusFar, 1280).normal, 399);
  EXPECT_EQ(PtzButtonBitmaps(PtzButton::ZoomTele, 1280).pressed, 404);
  EXPECT_EQ(PtzButtonBitmaps(PtzButton::Up, 1280).pressed, 228);
}

// One flag per pane of the largest layout, 6 by 6. The listed panes are set and the rest stay
// false.
std::array<bool, 36> Occupied(std::initializer_list<int> panes) {
  std::array<bool, 36> o{};
  for (int p : panes) o[static_cast<size_t>(p)] = true;
  return o;
}

TEST(LayoutCommands, RefusalsAndNothingWhileEnlarged) {
  // 4 x 4 with pane 12 playing: the 9-pane button is refused with its own text.
  LayoutDecision d = DecideLayout(3, 4, false, Occupied({0, 12}));
  // Shrinking from 4 to 3 per side keeps panes 0 to 8. Pane 12 lies past them, so the switch is
  // refused.
  EXPECT_EQ(d.kind, LayoutDecision::Kind::Refuse);
  EXPECT_EQ(d.text, "请停止画面9之后正在播放的画面");
  EXPECT_EQ(d.caption, "请先停止播放");
  // Panes 9 to 15 free: the switch goes ahead.
  EXPECT_EQ(DecideLayout(3, 4, false, Occupied({0, 8})).kind, LayoutDecision::Kind::Apply);

  const struct {
    int n;
    const char* text;
  } texts[] = {{2, "请停止画面4之后正在播放的画面"},
               {3, "请停止画面9之后正在播放的画面"},
               {4, "请停止画面16之后正在播放的画面"},
               {5, "请停止画面25之后正在播放的画面"}};
  // From 6 per side with only the last pane, 35, occupied, every smaller layout is refused with
  // the text for its own pane count.
  for (const auto& t : texts) EXPECT_EQ(DecideLayout(t.n, 6, false, Occupied({35})).text, t.text) << t.n;

  // The same layout, any layout while enlarged: nothing.
  EXPECT_EQ(DecideLayout(4, 4, false, Occupied({})).kind, LayoutDecision::Kind::Nothing);
  // While a pane is enlarged, every layout command does nothing, even one that would grow the
  // layout.
  for (int n = 2; n <= 6; ++n) EXPECT_EQ(DecideLayout(n, 3, true, Occupied({})).kind, LayoutDecision::Kind::Nothing);
  // Growing never checks; 36 panes needs no check.
  EXPECT_EQ(DecideLayout(6, 2, false, Occupied({0, 1, 2, 3})).kind, LayoutDecision::Kind::Apply);
  // Command ids do not follow the pane count in order: 5 per side is 1029 and 3 per side is 1022.
  EXPECT_EQ(PerSideOfLayoutCommand(1029), 5);
  EXPECT_EQ(LayoutCommandId(3), 1022);
}

TEST(AudioMenu, CheckMovesAndMuteShowsOffImage) {
  std::atomic<int> audio{-1};
  AudioMenu menu(audio);
  // Nine panes give ten entries. No pane plays sound at first, so the button shows its off image.
  menu.SetPaneCount(9);
  ASSERT_EQ(menu.Model().size(), 10u);
  EXPECT_EQ(menu.Model()[4].text, "channel 4");
  EXPECT_EQ(menu.ButtonBitmap(), kSoundOffBitmap);

  // Entry ids are 6000 plus the pane: 6003 checks pane 3 and switches the button to its on image.
  ASSERT_TRUE(menu.Run(6003));
  EXPECT_TRUE(FindMenuEntry(menu.Model(), 6003)->checked);
  EXPECT_EQ(menu.ButtonBitmap(), kSoundOnBitmap);
  // Choosing another pane moves the single check, writes that pane to the shared atomic and
  // remembers the pane it replaced.
  ASSERT_TRUE(menu.Run(6004));
  EXPECT_FALSE(FindMenuEntry(menu.Model(), 6003)->checked);
  EXPECT_TRUE(FindMenuEntry(menu.Model(), 6004)->checked);
  EXPECT_EQ(audio.load(), 4);
  EXPECT_EQ(menu.PreviousAudioPane(), 3);
  // Mute writes -1 back and restores the off image.
  ASSERT_TRUE(menu.Run(kAudioMuteId));
  EXPECT_EQ(audio.load(), -1);
  EXPECT_EQ(menu.ButtonBitmap(), kSoundOffBitmap);

  // Every pane up to 36 has its entry; shrinking to 16 drops 6016.. and the sound of pane 20.
  menu.SetPaneCount(36);
  // At 36 panes the last entry is 6035, for pane 35.
  EXPECT_NE(FindMenuEntry(menu.Model(), 6035), nullptr);
  ASSERT_TRUE(menu.Run(6020));
  // Shrinking past the pane that plays sound drops its entry and resets the shared value to -1.
  menu.SetPaneCount(16);
  EXPECT_EQ(FindMenuEntry(menu.Model(), 6016), nullptr);
  EXPECT_EQ(audio.load(), -1);
  // Run reports false for an id outside the current layout and for an id that is no entry at all.
  EXPECT_FALSE(menu.Run(6020));  // not in the layout
  EXPECT_FALSE(menu.Run(1234));
}

TEST(PaneMenus, LivePaneListsItsRecordersOutputsAndPresets) {
  // A recorder with two named outputs. The fourth field holds the per-output states, all zero
  // before the next line sets one.
  RecorderOutputs outputs{"10.0.0.5", 9000, {"Door", "Siren"}, {}};
  outputs.states[1] = 3;  // switched on by pane 2
  std::array<std::string, kPresetsPerChannel> presets{};
  presets[0] = "Gate";
  presets[5] = "Yard";
  // Pane 2, with its recorder known and two named presets.
  MenuModel m = LivePaneMenu(2, &outputs, presets, false);
  // Four fixed entries, one per output, one per named preset, and the tour entry.
  ASSERT_EQ(m.size(), 4u + 2u + 2u + 1u);
  EXPECT_EQ(m[0].id, kCmdPaneStop);
  EXPECT_EQ(m[1].id, kCmdPaneZoom);
  EXPECT_FALSE(m[2].enabled);  // snapshots come later
  // Output entries follow the fixed ones in output order. Only the entry whose state records this
  // pane is checked.
  EXPECT_EQ(m[4].id, 62915);
  EXPECT_FALSE(m[4].checked);
  EXPECT_EQ(m[5].id, 62916);
  EXPECT_TRUE(m[5].checked);
  // Preset ids are 65000 plus the preset's index, 0 and 5 here. Unnamed presets get no entry.
  EXPECT_EQ(m[6].id, 65000);
  EXPECT_EQ(m[7].id, 65005);
  EXPECT_EQ(m[7].text, "Yard");
  EXPECT_EQ(m[8].id, kCmdPresetTour);
  EXPECT_EQ(m[8].text, "轮询");

  // Another pane does not see the output as its own; one preset gives no tour; no recorder, no outputs.
  presets[5].clear();
  // With only one named preset left, the tour entry is gone.
  m = LivePaneMenu(0, &outputs, presets, true);
  EXPECT_FALSE(FindMenuEntry(m, 62916)->checked);
  EXPECT_EQ(FindMenuEntry(m, kCmdPresetTour), nullptr);
  // Without a recorder and without presets, only the four fixed entries remain.
  EXPECT_EQ(LivePaneMenu(0, nullptr, {}, true).size(), 4u);
}

TEST(PaneMenus, PlayerPaneStatesFollowThePlayer) {
  auto enabled = [](const MenuModel& m, int id) { return FindMenuEntry(m, id)->enabled; };
  PlayerPaneMenu menu;
  // While fast: play, zoom and fast are enabled, and record is off for local files.
  const MenuModel& fast = menu.ForLocal(PlayerState::Fast);
  EXPECT_TRUE(enabled(fast, kCmdPanePlay));
  EXPECT_TRUE(enabled(fast, kCmdPaneZoom));
  EXPECT_TRUE(enabled(fast, kCmdPaneFast3));
  EXPECT_FALSE(enabled(fast, kCmdPaneRecord));
  const MenuModel& paused = menu.ForLocal(PlayerState::Paused);
  EXPECT_TRUE(enabled(paused, kCmdPanePlay));
  EXPECT_FALSE(enabled(paused, kCmdPaneZoom));
  const MenuModel& playing = menu.ForLocal(PlayerState::Playing);
  EXPECT_FALSE(enabled(playing, kCmdPanePlay));
  EXPECT_TRUE(enabled(playing, kCmdPaneStop));
  // Stopped or stepping keeps the last states.
  const MenuModel& stepping = menu.ForLocal(PlayerState::Stepping);
  // Stepping changes nothing, so the states are those left by the Playing call just before: play
  // off, zoom on.
  EXPECT_FALSE(enabled(stepping, kCmdPanePlay));
  EXPECT_TRUE(enabled(stepping, kCmdPaneZoom));

  // Remote paused: the fast speeds are off and record is enabled, checked from the second
  // argument. Play is enabled and zoom disabled, as for local files.
  const MenuModel& remote = menu.ForRemote(PlayerState::Paused, true);
  EXPECT_FALSE(enabled(remote, kCmdPaneFast2));
  EXPECT_TRUE(enabled(remote, kCmdPaneRecord));
  EXPECT_TRUE(FindMenuEntry(remote, kCmdPaneRecord)->checked);
  EXPECT_TRUE(enabled(remote, kCmdPanePlay));
  EXPECT_FALSE(enabled(remote, kCmdPaneZoom));
  const MenuModel& remotePlaying = menu.ForRemote(PlayerState::Playing, false);
  EXPECT_FALSE(enabled(remotePlaying, kCmdPanePlay));
  EXPECT_TRUE(enabled(remotePlaying, kCmdPaneZoom));
  EXPECT_FALSE(FindMenuEntry(remotePlaying, kCmdPaneRecord)->checked);
}

TEST(PaneMenus, TreeMenusForIdleAndPlayingCameras) {
  auto enabled = [](const MenuModel& m, int id) { return FindMenuEntry(m, id)->enabled; };
  RecorderOutputs outputs{"h", 9000, {"A"}, {}};
  // An idle camera can start playing, with or without recording, but cannot stop. Because a
  // recorder is given, its output entry appears as 62815.
  MenuModel idle = CameraItemMenu(false, &outputs, 0);
  EXPECT_TRUE(enabled(idle, kCmdStreamPlay));
  EXPECT_TRUE(enabled(idle, kCmdStreamPlayRecord));
  EXPECT_FALSE(enabled(idle, kCmdStreamStop));
  EXPECT_NE(FindMenuEntry(idle, 62815), nullptr);
  // A playing camera reverses all three states. No recorder is given here.
  MenuModel playing = CameraItemMenu(true, nullptr, 0);
  EXPECT_FALSE(enabled(playing, kCmdStreamPlay));
  EXPECT_FALSE(enabled(playing, kCmdStreamPlayRecord));
  EXPECT_TRUE(enabled(playing, kCmdStreamStop));

  // With these flags, play-all is disabled, the default entry is checked, and the remote-file and
  // show-file entries are disabled.
  MenuModel site = SiteItemMenu(false, true, false, false);
  EXPECT_FALSE(enabled(site, kCmdSitePlayAll));
  EXPECT_TRUE(FindMenuEntry(site, kCmdSiteDefault)->checked);
  EXPECT_FALSE(enabled(site, kCmdSiteRemoteFiles));
  EXPECT_FALSE(enabled(site, kCmdSiteShowFiles));
  EXPECT_TRUE(enabled(SiteItemMenu(true, false, false, false), kCmdSitePlayAll));
  EXPECT_EQ(FullScreenMenu()[0].text, "全屏");
}

TEST(PtzCodes, PressAndReleaseCodes) {
  const struct {
    PtzButton b;
    uint8_t press, stop;
  } rows[] = {{PtzButton::Up, 0, 24},        {PtzButton::Down, 1, 24},     {PtzButton::Left, 2, 23},
              {PtzButton::Right, 3, 23},     {PtzButton::FocusNear, 4, 26}, {PtzButton::FocusFar, 5, 26},
              {PtzButton::ZoomTele, 6, 25},  {PtzButton::ZoomWide, 7, 25},  {PtzButton::IrisClose, 8, 27},
              {PtzButton::IrisOpen, 9, 27}};
  for (const auto& r : rows) {
    const PtzButtonCodes c = CodesFor(r.b);
    EXPECT_EQ(c.press, r.press);
    // Every movement button's release sends two codes: the stop code its direction shares with the
    // opposite one (24 for up and down), then 10.
    EXPECT_EQ(c.release, (std::vector<uint8_t>{r.stop, 10}));
  }
  // Toggle states start per pane with A on, B on and C off.
  PtzToggleStates t;
  EXPECT_TRUE(t.A(3));
  // A flip returns the code it sends: A sends 15 when switching off and 16 when switching back on.
  EXPECT_EQ(t.FlipA(3), 15);
  EXPECT_EQ(t.FlipA(3), 16);
  // B sends 17 when switching off. Pane 4's B stays untouched.
  EXPECT_EQ(t.FlipB(3), 17);
  EXPECT_FALSE(t.B(3));
  EXPECT_TRUE(t.B(4));
  EXPECT_FALSE(t.C(3));
  // C starts off and sends 13, then 14.
  EXPECT_EQ(t.FlipC(3), 13);
  EXPECT_EQ(t.FlipC(3), 14);
}

}  // namespace
}  // namespace dvr::viewer
