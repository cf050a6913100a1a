// The installer's flow: the splash, the install-type page and then the page sequence of the
// recorder system or of the network client, each page shown when the one before has ended. After
// the copy page the installation actions run on a worker thread (the window thread never waits for
// them); the finish page shows what they could not do. At the end the medium's help file is opened
// whatever happened, and the flow reports its exit code: 0 installed, 1 installed with failures,
// 2 cancelled.
#pragma once

#include "installer/driver_install.h"
#include "installer/install_actions.h"
#include "installer/setup/setup_pages.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dvr::setup {

struct SetupOptions {
    installer::InstallerSettings settings;
    // The folder of the setup program: the help file is opened with it as the working folder.
    std::filesystem::path programFolder;
    int splashMs = 3000;
    int copyTickMs = 3;
    int pressMs = 100;
    OverlayCapabilities overlay;
    // Empty: the drive map and the sizes of the file systems behind it.
    installer::DriveFolderMap driveFolder;
    installer::DriveSizeQuery driveSize;
    // Empty: the package is checked and recorded in the driver store.
    installer::DriverUpdate driverUpdate;
    // A redistributable installer of the medium ("wmfdist.exe", "WinPcap_4_1_1.exe"): what is done
    // with it, as a line for the pages. Empty: nothing is started (they are Windows programs) and
    // the line says so, or that the file is not on the medium.
    std::function<QString(const std::string& fileName)> redistributable;
    // The desktop's opener that shows the help file, started from an argument vector, not waited for.
    std::filesystem::path helpOpener = "/usr/bin/xdg-open";
    // Opens the help file instead of the opener (tests record it).
    std::function<void(const std::filesystem::path& helpFile, const std::filesystem::path& workFolder)> openHelp;
};

class SetupFlow : public QObject {
    Q_OBJECT
public:
    explicit SetupFlow(SetupOptions options, QObject* parent = nullptr);
    ~SetupFlow() override;

    void Start();

    // The page on screen, nothing between pages.
    SetupPage* currentPage() const { return page_; }
    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }
    // What the flow did, in order ("page:<name>", "copy", "media", "shortcuts", "start:<file>", "help").
    const QStringList& events() const { return events_; }
    // Every failure of the installation actions.
    const installer::ActionReport& report() const { return report_; }
    PageContext& context() { return context_; }

signals:
    void pageShown(dvr::setup::SetupPage* page);
    void finished(int exitCode);

private:
    enum class Step { Splash, InstallType, Welcome, Driver, Directory, Standard, Display, Copy, Finish, PacketCapture };

    void Show(Step step);
    void OnPageEnded(Step step, int result, int choice);
    void RunActions();
    void OnActionsDone();
    void AfterFinishPage();
    void End(bool cancelled);
    QString Redistributable(const std::string& fileName);
    QString RedistributableNote(const std::string& fileName) const;
    void DriverNext(int choice, int cardType, QWidget* page, std::function<void()> done);

    SetupOptions options_;
    PageContext context_;
    std::unique_ptr<installer::DriverInstaller> driver_;
    std::vector<installer::UserMessage> driverMessages_;
    QPointer<SetupPage> page_;
    bool recorder_ = true;
    installer::InstallMode installMode_ = installer::InstallMode::Recorder;
    installer::VideoStandardChoice standard_ = installer::VideoStandardChoice::Pal;
    installer::DisplayChoice display_ = installer::DisplayChoice::Direct3D;
    installer::ActionReport report_;
    QThread* worker_ = nullptr;
    QStringList events_;
    bool ended_ = false;
    int exitCode_ = 0;
};

}  // namespace dvr::setup
