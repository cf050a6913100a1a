// Under an X server with OpenGL: the Direct3D test's blocks, and Deployor putting up its first page.
#include "installer/setup/setup_pages.h"
#include "installer/tests/test_files.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace dvr::setup {
namespace {
namespace fs = std::filesystem;

QApplication& App() {
    static int argc = 1;
    static char name[] = "setup-xvfb-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = std::make_unique<QApplication>(argc, argv).release();
    return *app;
}

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

TEST(SetupOnX, Direct3DTestDrawsTheFourBlocks) {
    App();
    PageContext context;
    DisplayModePage page(context);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.RunDisplayTest(DisplayTestMode::Direct3D);
    ASSERT_TRUE(page.testMessages().isEmpty()) << page.testMessages().join(",").toStdString();
    ASSERT_EQ(page.renderer()->blocksDrawn(), 4);
    const QImage area = page.area(DisplayTestMode::Direct3D)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb expected[] = {qRgb(199, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 199), qRgb(250, 250, 250)};
    for (int i = 0; i < 4; ++i)
        for (QPoint p : {QPoint(48 * i + 24, 24), QPoint(48 * i + 2, 2), QPoint(48 * i + 45, 45)})
            EXPECT_TRUE(Near(area.pixel(p), expected[i])) << "block " << i << " at " << p.x() << "," << p.y() << ": "
                                                          << std::hex << area.pixel(p);

    // An area narrower than 4 pixels has empty destinations: nothing but the key colour.
    TestArea* narrow = page.area(DisplayTestMode::Direct3D);
    narrow->setFixedWidth(3);
    page.RunDisplayTest(DisplayTestMode::Direct3D);
    const QImage thin = narrow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(thin.pixel(x, 20), kOverlayColourKey);
}

TEST(SetupOnX, DeployorShowsItsFirstPage) {
    installer::test::TempTree tree;
    const fs::path shot = tree / "first.png";
    QProcess deployor;
    deployor.start(QString::fromStdString((fs::path(DVR_BINARY_DIR) / "installer/setup/Deployor").string()),
                   {"--medium", QString::fromStdString(tree.path().string()), "--screenshot",
                    QString::fromStdString(shot.string())});
    ASSERT_TRUE(deployor.waitForFinished(30000));
    EXPECT_EQ(deployor.exitCode(), 0) << deployor.readAllStandardError().toStdString();
    QImage first(QString::fromStdString(shot.string()));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(357, 80));  // the splash page
    // The top band's blue at its left end, the background tile below it.
    EXPECT_TRUE(Near(first.pixel(3, 10), qRgb(30, 70, 140))) << std::hex << first.pixel(3, 10);
    EXPECT_EQ(qBlue(first.pixel(300, 75)) > qRed(first.pixel(300, 75)), true);
}

}  // namespace
}  // namespace dvr::setup
