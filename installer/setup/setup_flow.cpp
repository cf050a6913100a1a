/*
 * Runs the installer one page at a time: Show creates the page for a step, and when that dialog
 * finishes, OnPageEnded reads its result and choice and picks the next step from them. After the
 * copy page, RunActions moves the copy, media-folder and shortcut actions onto a worker thread and
 * collects their report; OnActionsDone then shows the finish page. The driver page reaches
 * DriverNext through the context's driverNext callback, which keeps one DriverInstaller and shows
 * its messages one after another before the page ends. End opens the help file and derives the
 * exit code.
 */
#include "installer/setup/setup_flow.h"

#include "installer/media_drive.h"
#include "installer/process_start.h"
#include "platform/paths.h"

#include <QMessageBox>
#include <QThread>

#include <deque>

namespace dvr::setup {
namespace fs = std::filesystem;
using installer::ActionReport;
using installer::InstallActions;

namespace {

// One line per issue for the finish page, in the form "<path>: <detail>".
QString IssueLine(const installer::InstallIssue& issue) {
    return QString::fromStdString(issue.path + ": " + issue.detail);
}

}  // namespace

SetupFlow::SetupFlow(SetupOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // An empty map falls back to the platform's drive roots; the size query built next captures
    // that map by value, so both look at the same folders.
    if (!options_.driveFolder) options_.driveFolder = [](char letter) { return platform::DriveRoot(letter); };
    if (!options_.driveSize)
        options_.driveSize = [map = options_.driveFolder](char letter) {
            return installer::FolderFileSystemSize(map(letter));
        };
    context_.splashMs = options_.splashMs;
    context_.copyTickMs = options_.copyTickMs;
    context_.pressMs = options_.pressMs;
    context_.overlay = options_.overlay;
    // The media drive is chosen once, here; without one, the directory page shows the bare folder
    // name.
    const std::optional<char> drive = installer::ChooseMediaDrive(options_.driveSize);
    context_.mediaFolderText = drive ? QStringLiteral("%1:\\DVR_Media").arg(QChar(*drive)) : QStringLiteral("DVR_Media");
    context_.driverNext = [this](int choice, int cardType, QWidget* page, std::function<void()> done) {
        DriverNext(choice, cardType, page, std::move(done));
    };
}

SetupFlow::~SetupFlow() {
    // Only when the program ends in the middle of the actions; their thread touches only files.
    if (worker_ != nullptr) worker_->wait();
    delete page_.data();
}

void SetupFlow::Start() { Show(Step::Splash); }

void SetupFlow::Show(Step step) {
    SetupPage* page = nullptr;
    switch (step) {
        case Step::Splash: page = new SplashPage(context_); break;
        case Step::InstallType: page = new InstallTypePage(context_); break;
        // The welcome and finish pages take a mode: 1 for the recorder system, 2 for the network
        // client.
        case Step::Welcome: page = new WelcomePage(recorder_ ? 1 : 2, context_); break;
        case Step::Driver: page = new DriverPage(context_); break;
        case Step::Directory: page = new DirectoryPage(context_); break;
        case Step::Standard: page = new VideoStandardPage(context_); break;
        case Step::Display: page = new DisplayModePage(context_); break;
        case Step::Copy: page = new CopyProgressPage(context_); break;
        case Step::Finish: {
            QStringList problems;
            // Warnings are left out; any other issue makes the finish page say the installation
            // did not complete.
            for (const auto& issue : report_.issues)
                if (issue.kind != installer::IssueKind::Warning) problems << IssueLine(issue);
            QStringList skipped;
            if (recorder_) skipped << RedistributableNote(std::string(installer::kMediaFormatRuntimeInstaller));
            page = new FinishPage(recorder_ ? 1 : 2, problems, skipped, context_);
            break;
        }
        case Step::PacketCapture:
            page = new PacketCapturePage(RedistributableNote(std::string(installer::kPacketCaptureInstaller)), context_);
            break;
    }
    // The page is deleted once it has ended, and page_ is a QPointer, so the destructor's delete
    // meets a null pointer when the page is already gone.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page_ = page;
    events_ << QStringLiteral("page:") + page->objectName();
    // Result and choice are read before deleteLater, and page_ is cleared first, so currentPage()
    // is null between pages; the captured step tells the handler which page ended.
    connect(page, &QDialog::finished, this, [this, page, step](int) {
        const int result = page->pageResult();
        const int choice = page->choice();
        page_ = nullptr;
        page->deleteLater();
        OnPageEnded(step, result, choice);
    });
    // open() returns at once; everything that follows the page happens in the finished handler.
    page->open();
    emit pageShown(page);
}

void SetupFlow::OnPageEnded(Step step, int result, int choice) {
    // The splash page's result is ignored, because its timer always ends it as accepted.
    if (step == Step::Splash) return Show(Step::InstallType);
    if (step == Step::Finish) return AfterFinishPage();
    if (step == Step::PacketCapture) {
        // Only Next (result 1) starts the packet-capture installer; Next, confirmed skip (-1) and
        // a result of 0 all end the flow as not cancelled.
        if (result == 1) Redistributable(std::string(installer::kPacketCaptureInstaller));
        return End(false);
    }
    // On every other page a result of 0 ends the flow as cancelled; -1 means Back, and any other
    // value means Next.
    if (result == 0) return End(true);
    switch (step) {
        case Step::InstallType:
            recorder_ = choice == 1;
            return Show(Step::Welcome);
        case Step::Welcome:
            // The welcome page has no Back: any other result goes on.
            return Show(recorder_ ? Step::Driver : Step::Directory);
        case Step::Driver:
            return Show(result == -1 ? Step::Welcome : Step::Directory);
        case Step::Directory:
            // The install mode is fixed on this page, even when it is left by Back.
            installMode_ = recorder_ ? installer::InstallMode::Recorder : installer::InstallMode::NetworkClient;
            if (result == -1) return Show(recorder_ ? Step::Driver : Step::Welcome);
            return Show(recorder_ ? Step::Standard : Step::Copy);
        case Step::Standard:
            if (result == -1) return Show(Step::Directory);
            // Choice 2 is NTSC; any other value gives PAL.
            standard_ = choice == 2 ? installer::VideoStandardChoice::Ntsc : installer::VideoStandardChoice::Pal;
            return Show(Step::Display);
        case Step::Display:
            if (result == -1) return Show(Step::Standard);
            // The page's 0 ACC, 1 GEN and 2 Direct3D are cast directly, so this relies on
            // DisplayChoice keeping that order.
            display_ = static_cast<installer::DisplayChoice>(choice);
            return Show(Step::Copy);
        case Step::Copy:
            // A confirmed cancel already ended the flow at result 0; any other end of the copy
            // page runs the actions.
            return RunActions();
        default:
            return;
    }
}

void SetupFlow::RunActions() {
    // The events name the actions that will run, logged before the thread starts.
    events_ << QStringLiteral("copy");
    if (recorder_) events_ << QStringLiteral("media");
    events_ << QStringLiteral("shortcuts");
    // Shared, so the worker fills the same report that the finished handler reads after the thread
    // has ended.
    auto result = std::make_shared<ActionReport>();
    InstallActions actions(options_.settings, options_.driveFolder, options_.driveSize, nullptr);
    // The flow's fields are copied into locals, so the worker thread never reads members of the
    // flow.
    const bool recorder = recorder_;
    const auto mode = installMode_;
    const auto standard = standard_;
    const auto display = display_;
    worker_ = QThread::create([actions = std::move(actions), result, recorder, mode, standard, display]() mutable {
        result->Append(actions.CopyProgramFiles(mode, standard, display));
        if (recorder) result->Append(actions.CreateMediaFolders());
        result->Append(actions.CreateShortcuts(mode));
    });
    worker_->setObjectName("setup actions");
    // The handler runs in the flow's thread, so report_ is changed only there; worker_ is cleared
    // so the destructor does not wait on a finished thread.
    connect(worker_, &QThread::finished, this, [this, result] {
        worker_->deleteLater();
        worker_ = nullptr;
        report_.Append(*result);
        OnActionsDone();
    });
    worker_->start();
}

void SetupFlow::OnActionsDone() { Show(Step::Finish); }

void SetupFlow::AfterFinishPage() {
    // The network client ends here; the recorder first hands on the media runtime, then shows the
    // packet-capture page.
    if (!recorder_) return End(false);
    Redistributable(std::string(installer::kMediaFormatRuntimeInstaller));
    Show(Step::PacketCapture);
}

QString SetupFlow::RedistributableNote(const std::string& fileName) const {
    const fs::path file = options_.settings.medium / fileName;
    std::error_code ec;
    // The error_code overload makes a failed check count as "not on the medium" instead of
    // throwing.
    if (!fs::is_regular_file(file, ec))
        return QString::fromStdString(fileName) + QStringLiteral("：不在安装介质上，未安装");
    return QString::fromStdString(fileName) + QStringLiteral("：Windows安装程序，本系统不运行，已跳过");
}

QString SetupFlow::Redistributable(const std::string& fileName) {
    events_ << QStringLiteral("start:") + QString::fromStdString(fileName);
    // A set hook decides what is done with the file; otherwise only the note is produced, and
    // nothing is started.
    if (options_.redistributable) return options_.redistributable(fileName);
    return RedistributableNote(fileName);
}

void SetupFlow::DriverNext(int choice, int cardType, QWidget* page, std::function<void()> done) {
    events_ << QStringLiteral("driver");
    // One installer for the whole run: it remembers whether an earlier update succeeded.
    if (!driver_) {
        driver_ = std::make_unique<installer::DriverInstaller>(
            options_.settings, [this](const installer::UserMessage& m) { driverMessages_.push_back(m); },
            options_.driverUpdate, nullptr);
    }
    // Cleared on each call, so only this Next's messages are shown.
    driverMessages_.clear();
    driver_->DriverPageNext(choice == 1 ? installer::DriverChoice::Install : installer::DriverChoice::Skip, cardType);
    // Copied into a deque owned by the chain, so a later call that refills driverMessages_ cannot
    // disturb boxes still queued.
    auto messages = std::make_shared<std::deque<installer::UserMessage>>(driverMessages_.begin(), driverMessages_.end());
    // Each message in turn, then the page ends.
    auto showNext = std::make_shared<std::function<void()>>();
    *showNext = [messages, page, done, showNext] {
        if (messages->empty()) {
            done();
            *showNext = nullptr;
            return;
        }
        const installer::UserMessage m = messages->front();
        messages->pop_front();
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(m.caption),
                                    QString::fromStdString(m.text), QMessageBox::Ok, page);
        box->setObjectName("driverMessage");
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The page is the connection's context, so if the page is deleted the chain stops; after
        // done the cleared function is no longer called.
        QObject::connect(box, &QMessageBox::finished, page, [showNext] {
            if (*showNext) (*showNext)();
        });
        box->open();
    };
    (*showNext)();
}

void SetupFlow::End(bool cancelled) {
    // The help file is opened whatever the flow did.
    events_ << QStringLiteral("help");
    const fs::path help = options_.settings.medium / "help.chm";
    if (options_.openHelp) {
        options_.openHelp(help, options_.programFolder);
    } else {
        // Its result does not change the installation; a medium without the file has nothing to show.
        std::error_code ec;
        if (fs::is_regular_file(help, ec))
            installer::StartDetached({options_.helpOpener.string(), help.string()}, options_.programFolder);
    }
    ended_ = true;
    // Cancelled gives 2; otherwise 0 when the report is ok and 1 when it is not.
    exitCode_ = cancelled ? 2 : report_.ok() ? 0 : 1;
    // ended_ is set first, so receivers of finished already see ended() as true.
    emit finished(exitCode_);
}

}  // namespace dvr::setup
