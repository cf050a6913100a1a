// The installer's pages: skinned dialogs without a title bar, each with its texts, picture buttons
// (Next 1003, Cancel 1004, Back 1006, Finish 1008) and the result the flow reads when it has ended:
// 1 Next or Finish, -1 Back, 0 Cancel. A page is built anew for every show, so its result and its
// choice start at 0 and its radio buttons at their defaults; Escape ends a page with result 0.
// Nothing here waits: the press effect and the confirmations run on timers and window-modal boxes.
#pragma once

#include "installer/setup/bitmap_dialog.h"
#include "installer/setup/display_test.h"
#include "installer/setup/hover_static.h"

#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QRadioButton;
class QTimer;

namespace dvr::setup {

enum PageButton { kNext = 1003, kCancel = 1004, kBack = 1006, kFinish = 1008 };

// State the pages share with the flow for the whole run.
struct PageContext {
    int cardType = 0;        // set by the welcome page's Next, read by the driver page
    int copyTickCount = 0;   // the copy page's count, kept when the page is cancelled
    int copyTickMs = 3;
    int splashMs = 3000;
    int pressMs = 100;
    QString mediaFolderText;  // what the directory page shows for the media folder
    OverlayCapabilities overlay;
    // The driver page's Next with choice 1 (install) or 0 (skip): installs, shows its messages and
    // calls `done` when the page may end.
    std::function<void(int choice, int cardType, QWidget* page, std::function<void()> done)> driverNext;
};

class SetupPage : public BitmapDialog {
    Q_OBJECT
public:
    int pageResult() const { return result_; }
    int choice() const { return choice_; }
    HoverStatic* button(PageButton id) const;

protected:
    struct Traits {
        bool noEnter = false;
        bool dragByBody = true;
    };
    SetupPage(const char* objectName, QSize size, Traits traits, PageContext& context, QWidget* parent);

    HoverStatic* AddButton(PageButton id, QPoint at);
    // The usual button row: Back, Next and Cancel where the page has them.
    void AddButtonRow(bool back, bool next, bool cancel);
    QLabel* AddText(const QString& text, QRect rect, const char* objectName = nullptr);
    void AddLeftPicture();
    void AddTopBand();
    void AddFrame(QRect rect);

    // Shows the pressed picture for the press time, then the normal one, then runs `then`.
    void PressEffect(PageButton id, std::function<void()> then);
    void OnPageBack();
    void OnPageCancel();
    // Asks before cancelling; OK ends the page, Cancel runs `stay`.
    void ConfirmCancel(std::function<void()> stay);
    virtual void OnButton(int id);

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    PageContext& context_;
    int result_ = 0;
    int choice_ = 0;

private:
    Traits traits_;
    bool pressing_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
};

class SplashPage : public SetupPage {
    Q_OBJECT
public:
    SplashPage(PageContext& context, QWidget* parent = nullptr);
};

class InstallTypePage : public SetupPage {
    Q_OBJECT
public:
    InstallTypePage(PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
private:
    QRadioButton* recorder_;
};

class WelcomePage : public SetupPage {
    Q_OBJECT
public:
    WelcomePage(int pageMode, PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
};

class DriverPage : public SetupPage {
    Q_OBJECT
public:
    DriverPage(PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
private:
    QRadioButton* install_;
};

class DirectoryPage : public SetupPage {
    Q_OBJECT
public:
    DirectoryPage(PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
};

class VideoStandardPage : public SetupPage {
    Q_OBJECT
public:
    VideoStandardPage(PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
private:
    QRadioButton* pal_;
};

class DisplayModePage : public SetupPage {
    Q_OBJECT
public:
    DisplayModePage(PageContext& context, QWidget* parent = nullptr);
    ~DisplayModePage() override;
    void RunDisplayTest(DisplayTestMode mode);
    TestArea* area(DisplayTestMode mode) const;
    const DisplayTestRenderer* renderer() const { return renderer_.get(); }
    // Messages of the display test shown so far.
    const QStringList& testMessages() const { return testMessages_; }
protected:
    void OnButton(int id) override;
    void done(int code) override;
private:
    QRadioButton* acc_;
    QRadioButton* gen_;
    std::array<TestArea*, 3> areas_{};
    std::unique_ptr<DisplayTestRenderer> renderer_;
    QStringList testMessages_;
};

class CopyProgressPage : public SetupPage {
    Q_OBJECT
public:
    CopyProgressPage(PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
private:
    void Tick();
    QTimer* timer_;
};

class FinishPage : public SetupPage {
    Q_OBJECT
public:
    // `problems`: what the installation could not do; `skipped`: what this system does not run.
    FinishPage(int pageMode, const QStringList& problems, const QStringList& skipped, PageContext& context,
               QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
};

class PacketCapturePage : public SetupPage {
    Q_OBJECT
public:
    PacketCapturePage(const QString& note, PageContext& context, QWidget* parent = nullptr);
protected:
    void OnButton(int id) override;
};

// The texts of the pages that tests and the flow refer to.
inline const char* const kCancelQuestion =
    "安装过程未完成，如果你立即退出安装，硬盘录像系统将不会正确安装，你确信要退出安装吗？";
inline const char* const kCancelCaption = "提示！";
inline const char* const kSkipCaptureWarning = "不安装wincap 插件，将不能使用自动搜索IP摄像机功能";

}  // namespace dvr::setup
