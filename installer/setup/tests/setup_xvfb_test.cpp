// Under an X server with OpenGL: the Direct3D test's blocks, and Deployor putting up its first page.
#include "installer/setup/setup_pages.h"
#include "installer/tests/test_files.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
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
    // The blocks are cut at the area's bottom edge.
    const int low = area.height() - 3;
    for (int i = 0; i < 4; ++i)
        for (QPoint p : {QPoint(48 * i + 24, 20), QPoint(48 * i + 2, 2), QPoint(48 * i + 45, low)})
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

// The display-mode page as the fonts CI installs draw it (DejaVu, Noto CJK): its texts fit their
// boxes, the explanation and the test rows stay inside the working area's frame and clear of the
// top band, the default-mode note crosses no frame line, and the three rows of the test do not
// overlap. The page is kept as a screenshot.
TEST(SetupOnX, DisplayModePageTextsFitTheirBoxes) {
    App();
    PageContext context;
    DisplayModePage page(context);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const fs::path artifacts = fs::path(DVR_BINARY_DIR) / "test-artifacts" / "setup";
    fs::create_directories(artifacts);
    EXPECT_TRUE(page.grab().save(QString::fromStdString((artifacts / "display-mode-page.png").string())));

    auto* frame = page.findChild<QFrame*>("workFrame");
    auto* band = page.findChild<QLabel*>("topBand");
    auto* explanation = page.findChild<QLabel*>("explanation");
    auto* note = page.findChild<QLabel*>("defaultMode");
    auto* group = page.findChild<QGroupBox*>("modeGroup");
    ASSERT_TRUE(frame && band && explanation && note && group);
    const QRect inside = frame->contentsRect().translated(frame->pos());

    const QFontMetrics text(explanation->font());
    const QRect needed = text.boundingRect(QRect(0, 0, explanation->width(), 10000), Qt::TextWordWrap, explanation->text());
    EXPECT_LE(needed.height(), explanation->height());
    EXPECT_LE(explanation->heightForWidth(explanation->width()), explanation->height());
    EXPECT_TRUE(inside.contains(explanation->geometry()));
    EXPECT_GT(explanation->y(), band->geometry().bottom());

    const QFontMetrics small(note->font());
    EXPECT_LE(small.horizontalAdvance(note->text()), note->width());
    EXPECT_LE(small.height(), note->height());
    EXPECT_TRUE(inside.contains(note->geometry()) || !frame->geometry().intersects(note->geometry()));

    EXPECT_TRUE(inside.contains(group->geometry()));
    EXPECT_FALSE(group->geometry().intersects(explanation->geometry()));
    for (int a = 0; a < 3; ++a) {
        const QRect area = page.area(static_cast<DisplayTestMode>(a))->geometry();
        EXPECT_TRUE(group->rect().contains(area)) << a;
        for (int b = a + 1; b < 3; ++b) EXPECT_FALSE(area.intersects(page.area(static_cast<DisplayTestMode>(b))->geometry())) << a << b;
    }
}

}  // namespace
}  // namespace dvr::setup
