#include "installer/setup/display_test.h"
#include "installer/setup/setup_pages.h"
#include "installer/setup/tests/flow_script.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace dvr::setup {
namespace {

// The colours the test blocks become (full-range BT.601, truncated).
const QRgb kRed = qRgb(199, 0, 0), kGreen = qRgb(0, 200, 0), kBlue = qRgb(0, 0, 199), kWhite = qRgb(250, 250, 250);

TEST(TestPattern, BlocksAreYuy2OfTheFourColours) {
    const auto block = TestPatternBlock(1);
    ASSERT_EQ(block.size(), 4608u);
    EXPECT_EQ(block[0], 117);
    EXPECT_EQ(block[1], 61);
    EXPECT_EQ(block[2], 117);
    EXPECT_EQ(block[3], 44);
    EXPECT_EQ(block[4607], 44);
    const QRgb expected[] = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 4; ++i) {
        const auto b = TestPatternBlock(i);
        EXPECT_EQ(Yuy2ToImage(b.data(), 48, 48, 96).pixel(17, 30), expected[i]) << i;
    }
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }
    // Runs one overlay test on a page with these capabilities; the grab of its area.
    QImage RunOn(DisplayModePage& page, DisplayTestMode mode) {
        page.RunDisplayTest(mode);
        return page.area(mode)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    PageContext context;
};

void ExpectBlocks(const QImage& area) {
    const QRgb expected[] = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(area.pixel(48 * i + 24, area.height() / 2), expected[i]) << "block " << i;
        EXPECT_EQ(area.pixel(48 * i + 1, area.height() - 2), expected[i]) << "block " << i;
    }
}

TEST_F(OverlayTest, BothOverlayPathsShowTheFourBlocks) {
    for (auto mode : {DisplayTestMode::DirectDrawAcc, DisplayTestMode::DirectDrawGen}) {
        SCOPED_TRACE(static_cast<int>(mode));
        DisplayModePage page(context);
        page.open();
        // Before a test the area shows the colour key.
        EXPECT_EQ(page.area(mode)->grab().toImage().pixel(5, 5), kOverlayColourKey);
        ExpectBlocks(RunOn(page, mode));
        EXPECT_TRUE(page.testMessages().isEmpty());
        EXPECT_EQ(page.renderer()->blocksDrawn(), 4);
    }
}

TEST_F(OverlayTest, ColourKeyDecidesWhereTheOverlayShows) {
    for (bool key : {true, false}) {
        SCOPED_TRACE(key ? "destination colour key" : "clipper");
        context.overlay.destColourKey = key;
        DisplayModePage page(context);
        page.open();
        // A window lies over part of the area: the screen there is not the key colour.
        page.area(DisplayTestMode::DirectDrawGen)->SetCovering(QRect(0, 0, 30, 48));
        const QImage area = RunOn(page, DisplayTestMode::DirectDrawGen);
        EXPECT_EQ(area.pixel(10, 10), key ? qRgb(128, 128, 128) : kRed);
        EXPECT_EQ(area.pixel(40, 10), kRed);
    }
}

TEST_F(OverlayTest, DeviceFailures) {
    struct Case {
        const char* name;
        OverlayCapabilities caps;
        QStringList messages;
        bool drawn;    // the blocks reach the area
        bool overlay;  // the overlay is shown at all
    } cases[] = {
        {"no overlay stretching: said, and tried anyway", {.overlayStretch = false}, {" not support overlay"}, true, true},
        {"no overlay at all", {.overlay = false}, {" not support overlay"}, false, false},
        {"no device", {.createFails = true}, {}, false, false},
        {"no primary surface", {.primaryFails = true}, {}, false, false},
        {"no overlay surface", {.overlaySurfaceFails = true}, {}, false, false},
        {"no block surface", {.blockSurfaceFails = true}, {}, false, false},
        {"every blit fails: the empty overlay is shown", {.bltFails = true},
         {"Blt failed", "Blt failed", "Blt failed", "Blt failed"}, false, true},
        {"overlay update fails", {.updateFails = true}, {"update err"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.overlay = c.caps;
        DisplayModePage page(context);
        page.open();
        const QImage area = RunOn(page, DisplayTestMode::DirectDrawGen);
        EXPECT_EQ(page.testMessages(), c.messages);
        EXPECT_EQ(area.pixel(24, 24) == kRed, c.drawn);
        EXPECT_EQ(page.area(DisplayTestMode::DirectDrawGen)->overlayShown(), c.overlay);
    }
}

TEST_F(OverlayTest, EachTestReleasesTheLastAndThePageReleasesItsOwn) {
    DisplayModePage page(context);
    page.open();
    page.RunDisplayTest(DisplayTestMode::DirectDrawAcc);
    EXPECT_TRUE(page.area(DisplayTestMode::DirectDrawAcc)->overlayShown());
    // Through the row's own button, as the user does: the first test's objects go first.
    page.findChild<QPushButton*>("testGen")->click();
    EXPECT_FALSE(page.area(DisplayTestMode::DirectDrawAcc)->overlayShown());
    EXPECT_TRUE(page.area(DisplayTestMode::DirectDrawGen)->overlayShown());
    // Next: the page closes and takes its overlay with it.
    QSignalSpy ended(&page, &QDialog::finished);
    QTest::mouseClick(page.button(kNext), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_EQ(page.renderer(), nullptr);
    EXPECT_FALSE(page.area(DisplayTestMode::DirectDrawGen)->overlayShown());
    EXPECT_EQ(page.choice(), 2);  // the test never changes the choice
}

}  // namespace
}  // namespace dvr::setup
