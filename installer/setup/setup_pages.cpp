/*
 * Builds every installer page on one base, SetupPage: a fixed-size bitmap dialog with helpers that
 * place the top band, left picture, frame, texts and picture buttons at fixed pixel positions. A
 * page records its outcome in result_ (1 Next, -1 Back, 0 cancel) and, where it asks something, in
 * choice_, then ends with done; the flow reads both after the dialog finishes. Clicks reach
 * OnButton, which pages override for Next and pass on for Back and Cancel. PressEffect shows the
 * pressed picture for pressMs before acting. The shared PageContext carries timings, overlay
 * capabilities, folder text, card type, copy counter and the driver callback.
 */
#include "installer/setup/setup_pages.h"

#include "installer/setup/text_progress.h"

#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace dvr::setup {

namespace {

constexpr QSize kPageSize(450, 310);   // 300 x 190 dialog units
constexpr QSize kSplashSize(357, 80);  // 238 x 49
constexpr QSize kCopySize(435, 133);   // 290 x 82
constexpr int kTextLeft = 130;
constexpr int kButtonY = 276;

// Each button's pressed picture; its normal picture is the number one below (see AddButton), so
// Next shows 137 and, while pressed, 138. An unknown id gives 0.
int PressedPicture(PageButton id) {
    switch (id) {
        case kNext: return 138;
        case kCancel: return 140;
        case kBack: return 146;
        case kFinish: return 150;
    }
    return 0;
}

// Buttons are found again by these object names through findChild; an unknown id gives an empty
// name.
const char* ButtonName(PageButton id) {
    switch (id) {
        case kNext: return "next";
        case kCancel: return "cancel";
        case kBack: return "back";
        case kFinish: return "finish";
    }
    return "";
}

QRadioButton* AddRadio(QWidget* parent, const QString& text, QRect rect, const char* name) {
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    radio->setGeometry(rect);
    return radio;
}

}  // namespace

// ---- Common behaviour ----

SetupPage::SetupPage(const char* objectName, QSize size, Traits traits, PageContext& context, QWidget* parent)
    : BitmapDialog(parent), context_(context), traits_(traits) {
    setObjectName(objectName);
    setFixedSize(size);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    SetBitmap(134, BackgroundMode::Tiled);
}

// Null when the page never added that button, for example Back on the install-type page.
HoverStatic* SetupPage::button(PageButton id) const { return findChild<HoverStatic*>(ButtonName(id)); }

HoverStatic* SetupPage::AddButton(PageButton id, QPoint at) {
    const int normal = PressedPicture(id) - 1;
    auto* b = new HoverStatic(id, normal, PressedPicture(id), this);
    b->setObjectName(ButtonName(id));
    b->move(at);
    // The click carries the control number, which is the PageButton id given to HoverStatic.
    connect(b, &HoverStatic::clicked, this, [this](int control) { OnButton(control); });
    return b;
}

void SetupPage::AddButtonRow(bool back, bool next, bool cancel) {
    // Fixed x positions of 218, 290 and 372, all at y 276; a missing button leaves its place
    // empty.
    if (back) AddButton(kBack, {218, kButtonY});
    if (next) AddButton(kNext, {290, kButtonY});
    if (cancel) AddButton(kCancel, {372, kButtonY});
}

QLabel* SetupPage::AddText(const QString& text, QRect rect, const char* objectName) {
    auto* label = new QLabel(text, this);
    if (objectName != nullptr) label->setObjectName(objectName);
    label->setGeometry(rect);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void SetupPage::AddLeftPicture() {
    auto* picture = new QLabel(this);
    picture->setObjectName("leftPicture");
    picture->setPixmap(QPixmap(QStringLiteral(":/setup/131.png")));
    picture->setGeometry(10, 48, 110, 218);
}

void SetupPage::AddTopBand() {
    auto* band = new QLabel(this);
    band->setObjectName("topBand");
    band->setPixmap(QPixmap(QStringLiteral(":/setup/172.png")));
    // It reads width(), which the constructor's setFixedSize has already set, so the band spans
    // the page less one pixel on each side.
    band->setGeometry(1, 1, width() - 2, 40);
    band->setScaledContents(false);
}

void SetupPage::AddFrame(QRect rect) {
    auto* frame = new QFrame(this);
    frame->setObjectName("workFrame");
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(rect);
    // Lowered beneath its siblings, so the frame never covers the band, the picture or the texts
    // inside it.
    frame->lower();
}

void SetupPage::PressEffect(PageButton id, std::function<void()> then) {
    HoverStatic* b = button(id);
    // A press on a missing button does nothing, and pressing_ drops any press that comes before
    // the timer fires.
    if (b == nullptr || pressing_) return;
    pressing_ = true;
    b->ShowPressed(true);
    // The timer has the page as its context, so the action is never run after the page is gone.
    QTimer::singleShot(context_.pressMs, this, [this, b, then = std::move(then)] {
        b->ShowPressed(false);
        pressing_ = false;
        then();
    });
}

void SetupPage::OnPageBack() {
    PressEffect(kBack, [this] {
        // Back ends the page as accepted; only the -1 tells the flow to go back.
        result_ = -1;
        done(QDialog::Accepted);
    });
}

void SetupPage::ConfirmCancel(std::function<void()> stay) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kCancelCaption),
                                QString::fromUtf8(kCancelQuestion), QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName("confirmCancel");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Ok ends the page as rejected, with result_ as the caller set it; any other button runs stay,
    // and the box deletes itself on close.
    connect(box, &QMessageBox::buttonClicked, this, [this, box, stay = std::move(stay)](QAbstractButton* clicked) {
        if (box->standardButton(clicked) == QMessageBox::Ok)
            done(QDialog::Rejected);
        else
            stay();
    });
    box->open();
}

void SetupPage::OnPageCancel() {
    PressEffect(kCancel, [this] {
        // Set before the question, so a confirmed cancel ends the page with result 0.
        result_ = 0;
        ConfirmCancel([] {});
    });
}

// Any other id (Next, Finish) does nothing here, so each page that has those buttons overrides
// this.
void SetupPage::OnButton(int id) {
    if (id == kBack) OnPageBack();
    if (id == kCancel) OnPageCancel();
}

void SetupPage::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter ends the page as OK without touching its result, unless the page keeps Enter.
        event->accept();
        // On noEnter pages Enter is swallowed and the page stays open.
        if (!traits_.noEnter) done(QDialog::Accepted);
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        // Escape ends the page as rejected, leaving result_ as it was.
        done(QDialog::Rejected);
        return;
    }
    BitmapDialog::keyPressEvent(event);
}

void SetupPage::mousePressEvent(QMouseEvent* event) {
    // A page without a title bar is moved by dragging its body.
    if (traits_.dragByBody && event->button() == Qt::LeftButton) {
        dragging_ = true;
        // The offset from the page's corner to the cursor: a page at (100,100) grabbed at
        // (150,120) gives (50,20); a cursor at (200,200) then moves the page to (150,180).
        dragOffset_ = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    BitmapDialog::mousePressEvent(event);
}

void SetupPage::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    // Any move without the left button ends the drag.
    dragging_ = false;
    BitmapDialog::mouseMoveEvent(event);
}

// ---- The pages ----

SplashPage::SplashPage(PageContext& context, QWidget* parent)
    : SetupPage("splashPage", kSplashSize, {.noEnter = true}, context, parent) {
    AddTopBand();
    AddText(QStringLiteral("初始化安装......"), QRect(20, 48, 320, 24));
    // The splash page has no buttons and ends itself after splashMs; noEnter stops Enter from
    // ending it early.
    QTimer::singleShot(context_.splashMs, this, [this] { done(QDialog::Accepted); });
}

InstallTypePage::InstallTypePage(PageContext& context, QWidget* parent)
    : SetupPage("installTypePage", kPageSize, {}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    AddText(QStringLiteral("请选择安装硬盘录象系统或者或者网络监控客户"), QRect(kTextLeft, 56, 300, 20));
    AddText(QStringLiteral("端软件"), QRect(kTextLeft, 76, 300, 20));
    auto* group = new QGroupBox(this);
    group->setGeometry(kTextLeft, 110, 300, 90);
    recorder_ = AddRadio(group, QStringLiteral("数字硬盘录像系统"), QRect(20, 18, 260, 22), "recorderSystem");
    AddRadio(group, QStringLiteral("网络监控客户端 "), QRect(20, 50, 260, 22), "networkClient");
    // Checked by default, so Next gives choice 1 unless the client radio has been chosen.
    recorder_->setChecked(true);
    AddButtonRow(false, true, true);
}

void InstallTypePage::OnButton(int id) {
    if (id != kNext) return SetupPage::OnButton(id);
    PressEffect(kNext, [this] {
        result_ = 1;
        // 1 for the recorder, 0 for the network client; the flow treats only 1 as the recorder.
        choice_ = recorder_->isChecked() ? 1 : 0;
        done(QDialog::Accepted);
    });
}

WelcomePage::WelcomePage(int pageMode, PageContext& context, QWidget* parent)
    : SetupPage("welcomePage", kPageSize, {.noEnter = true}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    // Mode 1 gives the recorder text; any other mode gives the client text.
    const QString text = pageMode == 1
        ? QStringLiteral("欢迎使用硬盘录像系统安装程序，这个程序将安装系列硬盘录像系统在您的计算机中，运行这个安装程序之前，强烈推荐您退出所有Windows应用")
        : QStringLiteral("欢迎使用网络监控制客户端安装程序，这个程序将安装系列网络监控客户端在您的计算机中，运行这个安装程序之前，强烈推荐您退出所有Windows应用");
    AddText(text, QRect(kTextLeft, 56, 300, 200), "welcomeText");
    AddButtonRow(false, true, true);
}

void WelcomePage::OnButton(int id) {
    if (id != kNext) return SetupPage::OnButton(id);
    // Set on the click itself, before the press effect, so the driver page later passes card type
    // 3 on.
    context_.cardType = 3;
    PressEffect(kNext, [this] {
        result_ = 1;
        done(QDialog::Accepted);
    });
}

DriverPage::DriverPage(PageContext& context, QWidget* parent)
    : SetupPage("driverPage", kPageSize, {}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    AddText(QStringLiteral("如果此台计算机第一次安装该硬盘录像系统，您"), QRect(kTextLeft, 56, 300, 20));
    AddText(QStringLiteral("必须安装视频压缩卡驱动程序 "), QRect(kTextLeft, 76, 300, 20));
    auto* group = new QGroupBox(QStringLiteral("安装驱动 "), this);
    group->setGeometry(kTextLeft, 110, 300, 90);
    install_ = AddRadio(group, QStringLiteral("安装视频卡驱动"), QRect(20, 24, 260, 22), "installDriver");
    AddRadio(group, QStringLiteral("跳过视频卡驱动安装"), QRect(20, 54, 260, 22), "skipDriver");
    install_->setChecked(true);
    AddButtonRow(true, true, true);
}

void DriverPage::OnButton(int id) {
    if (id != kNext) return SetupPage::OnButton(id);
    PressEffect(kNext, [this] {
        result_ = 1;
        choice_ = install_->isChecked() ? 1 : 0;
        auto finish = [this] { done(QDialog::Accepted); };
        // With install chosen and a callback set, the page hides and ends only when the callback
        // calls finish, after its messages; otherwise it ends at once.
        if (choice_ == 1 && context_.driverNext) {
            // Only the installation's own windows are shown meanwhile.
            hide();
            context_.driverNext(choice_, context_.cardType, this, finish);
        } else {
            finish();
        }
    });
}

DirectoryPage::DirectoryPage(PageContext& context, QWidget* parent)
    : SetupPage("directoryPage", kPageSize, {.noEnter = true}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    AddText(QStringLiteral("下列目录将被创建"), QRect(kTextLeft, 56, 300, 20));
    AddText(QStringLiteral("硬盘录象系统执行目录"), QRect(kTextLeft, 86, 300, 20));
    // Both folders are shown read-only: the program folder is fixed text, and the media folder is
    // the one the flow derived from the chosen drive.
    auto* program = new QLineEdit(QStringLiteral("C:\\DVR"), this);
    program->setObjectName("programFolder");
    program->setReadOnly(true);
    program->setGeometry(kTextLeft, 108, 290, 24);
    AddText(QStringLiteral("硬盘录象系统文件目录"), QRect(kTextLeft, 150, 300, 20));
    auto* media = new QLineEdit(context_.mediaFolderText, this);
    media->setObjectName("mediaFolder");
    media->setReadOnly(true);
    media->setGeometry(kTextLeft, 172, 290, 24);
    AddButtonRow(true, true, true);
}

void DirectoryPage::OnButton(int id) {
    if (id != kNext) return SetupPage::OnButton(id);
    PressEffect(kNext, [this] {
        result_ = 1;
        done(QDialog::Accepted);
    });
}

VideoStandardPage::VideoStandardPage(PageContext& context, QWidget* parent)
    : SetupPage("videoStandardPage", kPageSize, {.dragByBody = false}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    auto* group = new QGroupBox(QStringLiteral("请选择视频制式"), this);
    group->setGeometry(kTextLeft, 90, 300, 100);
    pal_ = AddRadio(group, QStringLiteral("PAL"), QRect(20, 28, 200, 22), "pal");
    AddRadio(group, QStringLiteral("NTSC"), QRect(20, 60, 200, 22), "ntsc");
    pal_->setChecked(true);
    AddButtonRow(true, true, true);
}

void VideoStandardPage::OnButton(int id) {
    if (id != kNext) return SetupPage::OnButton(id);
    PressEffect(kNext, [this] {
        result_ = 1;
        choice_ = pal_->isChecked() ? 1 : 2;
        done(QDialog::Accepted);
    });
}

DisplayModePage::DisplayModePage(PageContext& context, QWidget* parent)
    : SetupPage("displayModePage", kPageSize, {.dragByBody = false}, context, parent) {
    // The working area's frame holds the explanation (four lines in the page's font) and the group
    // of the three test rows; the default-mode note stands beside the buttons, clear of the frame.
    // The test areas are a little lower than the test's 48-pixel blocks, so the rows fit one under
    // the other (the overlay is scaled to an area, a Direct3D block is cut at its bottom).
    constexpr int kTestAreaHeight = 40;
    // Rows start at y 20, 64 and 108 inside the group, whose height of 20 + 132 - 1 = 151 holds
    // all three.
    constexpr int kRowPitch = kTestAreaHeight + 4;
    AddTopBand();
    AddFrame(QRect(6, 42, 438, 232));
    AddText(QStringLiteral("    该硬盘录象系统支持两种显示模式，请先测试DirectDraw，如您的显卡支持DirectDraw则选择DirectDraw，"
                           "如不支持则选择Direct3D，两者都不支持必须更新最新的显卡驱动或者更换显卡。推荐使用ATI系列显卡。"
                           "Geforce显卡请安装最新驱动。测试结果红绿蓝白为正常"),
            QRect(12, 45, 426, 72), "explanation");
    auto* group = new QGroupBox(QStringLiteral("选择视频显示模式"), this);
    group->setObjectName("modeGroup");
    group->setGeometry(12, 118, 426, 20 + 3 * kRowPitch - 1);
    struct Row {
        const char* label;
        const char* radio;
        const char* test;
        const char* area;
        int buttonId;
    } rows[] = {
        {"DirectDraw(ACC)", "ddAcc", "testAcc", "areaAcc", 1030},
        {"DirectDraw(GEN)", "ddGen", "testGen", "areaGen", 1034},
        {"Direct3D", "d3d", "testD3d", "areaD3d", 1031},
    };
    QRadioButton* radios[3];
    for (int r = 0; r < 3; ++r) {
        const int y = 20 + r * kRowPitch;  // under the group's title
        radios[r] = AddRadio(group, QString::fromLatin1(rows[r].label), QRect(10, y + 9, 130, 22), rows[r].radio);
        auto* test = new QPushButton(QStringLiteral("测试"), group);
        test->setObjectName(rows[r].test);
        test->setAutoDefault(false);
        test->setGeometry(146, y + 7, 50, 26);
        auto* area = new TestArea(group);
        area->setObjectName(rows[r].area);
        // 192 pixels wide (4 x 48), so the four blocks fit side by side.
        area->setGeometry(206, y, 4 * kBlockSize, kTestAreaHeight);
        areas_[static_cast<size_t>(r)] = area;
        // The row index becomes the test mode: 0 ACC, 1 GEN, 2 Direct3D.
        const auto mode = static_cast<DisplayTestMode>(r);
        connect(test, &QPushButton::clicked, this, [this, mode] { RunDisplayTest(mode); });
    }
    acc_ = radios[0];
    gen_ = radios[1];
    // Direct3D is chosen unless the user picks another row.
    radios[2]->setChecked(true);
    AddText(QStringLiteral("默认使用Direct3D(D3D)模式"), QRect(12, kButtonY + 3, 200, 18), "defaultMode");
    AddButtonRow(true, true, true);
}

DisplayModePage::~DisplayModePage() = default;

TestArea* DisplayModePage::area(DisplayTestMode mode) const { return areas_[static_cast<size_t>(mode)]; }

void DisplayModePage::RunDisplayTest(DisplayTestMode mode) {
    // An overlay test erases what an earlier Direct3D test presented.
    if (mode != DisplayTestMode::Direct3D) area(DisplayTestMode::Direct3D)->ClearPresented();
    // The old test releases its objects before the new one is created.
    renderer_.reset();
    // Each message is both recorded in testMessages_ and shown in a box that deletes itself;
    // open() does not wait for the box.
    renderer_ = std::make_unique<DisplayTestRenderer>(mode, area(mode), context_.overlay, [this](const QString& text) {
        testMessages_.append(text);
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
        box->setObjectName("displayTestMessage");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    renderer_->Run();
}

void DisplayModePage::OnButton(int id) {
    if (id != kNext) return SetupPage::OnButton(id);
    PressEffect(kNext, [this] {
        result_ = 1;
        // 0 ACC, 1 GEN, and 2 when neither of the first two is checked.
        choice_ = acc_->isChecked() ? 0 : gen_->isChecked() ? 1 : 2;
        done(QDialog::Accepted);
    });
}

void DisplayModePage::done(int code) {
    // The test's objects (and an overlay it shows) go with the page.
    renderer_.reset();
    SetupPage::done(code);
}

CopyProgressPage::CopyProgressPage(PageContext& context, QWidget* parent)
    : SetupPage("copyProgressPage", kCopySize, {.noEnter = true}, context, parent) {
    AddTopBand();
    AddText(QStringLiteral("正在复制文件..."), QRect(20, 46, 300, 20));
    auto* progress = new TextProgressCtrl(this);
    progress->setObjectName("progress");
    progress->setGeometry(20, 70, 395, 22);
    progress->SetShowText(false);
    progress->SetBgColour(QColor(250, 200, 0));
    progress->SetPos(0);
    timer_ = new QTimer(this);
    // One tick every copyTickMs; the bar itself has no link to any real copying.
    timer_->setInterval(context_.copyTickMs);
    connect(timer_, &QTimer::timeout, this, &CopyProgressPage::Tick);
    timer_->start();
    progress->SetShowText(true);
    progress->SetPos(0);
    // A range of 200 makes each tick half a percent.
    progress->SetRange(0, 200);
    progress->SetTextColour(QColor(0, 200, 0));
    progress->SetBarColour(QColor(0, 200, 0));
    progress->SetBgColour(Qt::white);
    AddButton(kCancel, {width() - 76, height() - 32});
}

void CopyProgressPage::Tick() {
    // The tick after the 200th ends the page; the counter lives in the context, so it is reset to
    // 0 for any later copy page.
    if (context_.copyTickCount >= 200) {
        result_ = 1;
        timer_->stop();
        context_.copyTickCount = 0;
        done(QDialog::Accepted);
        return;
    }
    ++context_.copyTickCount;
    auto* progress = findChild<TextProgressCtrl*>("progress");
    // Integer division: after 101 ticks the text shows 50%.
    progress->SetText(QStringLiteral("Processing completed %1%").arg(context_.copyTickCount / 2));
    progress->StepIt();
}

void CopyProgressPage::OnButton(int id) {
    // The copy page has only Cancel.
    if (id != kCancel) return;
    PressEffect(kCancel, [this] {
        // The timer is stopped while the question is open; staying restarts it and restores result
        // 1, so progress resumes where it was.
        timer_->stop();
        result_ = 0;
        ConfirmCancel([this] {
            timer_->start();
            result_ = 1;
        });
    });
}

FinishPage::FinishPage(int pageMode, const QStringList& problems, const QStringList& skipped,
                       PageContext& context, QWidget* parent)
    : SetupPage("finishPage", kPageSize, {.noEnter = true}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    QLabel* recorder = AddText(QStringLiteral("数字硬盘录像系统已被安装"), QRect(kTextLeft, 56, 300, 20), "recorderInstalled");
    QLabel* client = AddText(QStringLiteral("客户端软件已被安装"), QRect(kTextLeft, 56, 300, 20), "clientInstalled");
    (pageMode == 1 ? client : recorder)->hide();
    if (!problems.isEmpty()) {
        // "Installed" is said only when it is true.
        recorder->hide();
        client->hide();
        AddText(QStringLiteral("安装未完成，以下项目失败："), QRect(kTextLeft, 56, 300, 20), "notInstalled");
        auto* list = new QPlainTextEdit(problems.join(QLatin1Char('\n')), this);
        list->setObjectName("problems");
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        list->setGeometry(kTextLeft, 78, 300, 118);
    }
    if (!skipped.isEmpty())
        AddText(skipped.join(QLatin1Char('\n')), QRect(kTextLeft, 200, 300, 40), "skipped");
    AddText(QStringLiteral("点击“完成”结束安装"), QRect(kTextLeft, 244, 300, 20));
    AddButton(kFinish, {372, kButtonY});
}

void FinishPage::OnButton(int id) {
    if (id != kFinish) return;
    // The flow does not read the finish page's result, so none is set.
    PressEffect(kFinish, [this] { done(QDialog::Accepted); });
}

PacketCapturePage::PacketCapturePage(const QString& note, PageContext& context, QWidget* parent)
    : SetupPage("packetCapturePage", kPageSize, {}, context, parent) {
    AddTopBand();
    AddLeftPicture();
    AddFrame(QRect(kTextLeft - 4, 48, 316, 218));
    AddText(QStringLiteral("下面将安装WinPcap插件,请按提示安装"), QRect(kTextLeft, 56, 300, 40));
    if (!note.isEmpty()) AddText(note, QRect(kTextLeft, 110, 300, 60), "skipped");
    // Set to 0 up front, so Enter or Escape ends the page without starting the plug-in's
    // installer, since only 1 starts it.
    result_ = 0;
    AddButtonRow(false, true, true);
}

void PacketCapturePage::OnButton(int id) {
    if (id == kNext) {
        PressEffect(kNext, [this] {
            result_ = 1;
            done(QDialog::Accepted);
        });
        return;
    }
    if (id != kCancel) return;
    // This Cancel asks about the plug-in itself and has no press effect.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("warning"), QString::fromUtf8(kSkipCaptureWarning),
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName("confirmSkipCapture");
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* clicked) {
        // Only Ok skips the plug-in, with -1; any other button leaves the page open.
        if (box->standardButton(clicked) != QMessageBox::Ok) return;
        result_ = -1;
        done(QDialog::Accepted);
    });
    box->open();
}

}  // namespace dvr::setup
