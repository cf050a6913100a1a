// The viewer's own texts: string-table entries by their number, and the literal texts of its
// dialogs and menus. UTF-8.
#pragma once

namespace dvr::viewer::text {

inline constexpr const char* kConnectFailed = "连接失败";                   // string 10
inline constexpr const char* kLoginRefused = "用户名或密码不正确";           // string 46
inline constexpr const char* kStopPlayingFirst = "请先停止播放";             // string 55
inline constexpr const char* kDisplayUnsupported = "显示不支持，请使用一画面";  // string 61
inline constexpr const char* kSiteExists = "这个地点已经存在";               // string 71
inline constexpr const char* kNoFreePane = "没有可用的画面，请先停止播放";    // string 72
inline constexpr const char* kOpenFileTitle = "打开一个DVR文件";              // string 42

inline constexpr const char* kOperatorLoginWrong = "用户名或密码错误!";
inline constexpr const char* kUserNameEmpty = "用户名不能为空!";
inline constexpr const char* kPasswordsDiffer = "两次输入密码不一致,请重新输入!";
inline constexpr const char* kPasswordEmpty = "密码不能为空!";
inline constexpr const char* kSettingsSaved = "设置成功!";
inline constexpr const char* kDeleteSitePrompt = "你将要删除 ：";
inline constexpr const char* kDeleteConnectedSite = "Connected to server, can't delete!";
inline constexpr const char* kSiteBookFull = "The site book is full.";

// Tooltips of the main window's buttons.
inline constexpr const char* kTipConnect = "连接";          // string 2
inline constexpr const char* kTipToggleC = "辅助开关";      // string 4
inline constexpr const char* kTipPtzUp = "向上";            // string 25
inline constexpr const char* kTipPtzDown = "向下";          // string 26
inline constexpr const char* kTipPtzRight = "向右";         // string 27
inline constexpr const char* kTipPtzLeft = "向左";          // string 28
inline constexpr const char* kTipZoomTele = "变倍+";        // string 29
inline constexpr const char* kTipZoomWide = "变倍-";        // string 30
inline constexpr const char* kTipFocusFar = "聚焦远";       // string 31
inline constexpr const char* kTipFocusNear = "聚焦近";      // string 32
inline constexpr const char* kTipIrisOpen = "光圈开";       // string 33
inline constexpr const char* kTipIrisClose = "光圈关";      // string 34
inline constexpr const char* kTipExit = "退出";             // string 38
inline constexpr const char* kTipMinimise = "最小化";       // string 39
inline constexpr const char* kTipFullScreen = "全屏";       // string 40
inline constexpr const char* kTipSettings = "设置";         // string 64
inline constexpr const char* kTipOpenFile = "打开本地文件";  // string 65

// Menus of the camera tree.
inline constexpr const char* kMenuPlay = "播放";
inline constexpr const char* kMenuStop = "停止";
inline constexpr const char* kMenuPlayRecord = "播放并录象";
inline constexpr const char* kMenuDelete = "删除";
inline constexpr const char* kMenuPlayAll = "播放所有";
inline constexpr const char* kMenuDefaultSite = "默认连接";
inline constexpr const char* kMenuStopAll = "停止播放";
inline constexpr const char* kMenuDisconnect = "断开";
inline constexpr const char* kMenuRemoteFiles = "远程文件";
inline constexpr const char* kMenuShowFiles = "显示文件";

// The pane, audio and full-screen menus.
inline constexpr const char* kMenuFast = "快进";
inline constexpr const char* kMenuZoom = "缩放";
inline constexpr const char* kMenuSnapshot = "拍照";
inline constexpr const char* kMenuRecord = "录像";
inline constexpr const char* kMenuPresetTour = "轮询";
inline constexpr const char* kMenuMute = "静音";
inline constexpr const char* kMenuFullScreen = "全屏";
inline constexpr const char* kMenuExit = "退出";

// Refusals of the layout buttons (strings 58, 59, 74, 75) under caption string 60.
inline constexpr const char* kStopPanesAfter4 = "请停止画面4之后正在播放的画面";
inline constexpr const char* kStopPanesAfter9 = "请停止画面9之后正在播放的画面";
inline constexpr const char* kStopPanesAfter16 = "请停止画面16之后正在播放的画面";
inline constexpr const char* kStopPanesAfter25 = "请停止画面25之后正在播放的画面";
inline constexpr const char* kStopPlayingCaption = "请先停止播放";  // string 60

}  // namespace dvr::viewer::text
