/*
 * Pixel-level tests of BitmapDialog backgrounds, TextProgressCtrl and single setup pages.
 * PlacePicture writes each pixel's own coordinates into its colour, so a grab shows which source
 * pixel landed where. Shot converts grabs to RGB32 so they compare directly with qRgb values. The
 * progress fixture fixes the colours, a non-antialiased font and the range 0..200, so each painted
 * pixel must be one of four known colours. The page tests open one page at a time, drive it with
 * mouse or key events and watch QDialog::finished with a QSignalSpy.
 */
#include "installer/setup/bitmap_dialog.h"
#include "installer/setup/setup_pages.h"
#include "installer/setup/tests/flow_script.h"
#include "installer/setup/text_progress.h"

#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace dvr::setup {
namespace {

// A picture whose every pixel names its own place: red = x, green = y.
QImage PlacePicture(int w, int h) {
    // Red is x % 256 and green is y % 256, so pictures up to 256 pixels wide or tall never repeat
    // a colour. Blue is a constant 77.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 77));
    return image;
}

// The conversion makes pixel() return opaque RGB32 values whatever the grab's own format is.
QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }
};

// On the 450×310 dialog, pixel (250, 200) must equal tile pixel (50, 28). The loops stop one pixel
// short of each edge to leave the border out.
TEST_F(SkinTest, TilesRepeatWithoutSeamsAndAreCutAtTheEdges) {
    BitmapDialog dialog;
    dialog.setFixedSize(450, 310);
    ASSERT_TRUE(dialog.SetBackgroundImage(PlacePicture(100, 86), BackgroundMode::Tiled));
    const QImage shot = Shot(dialog);
    // Inside the one-pixel border every pixel is the tile's pixel at (x mod 100, y mod 86),
    // across the seams and in the partial tiles at the right and bottom edges.
    int wrong = 0;
    for (int y = 1; y < 309; ++y)
        for (int x = 1; x < 449; ++x)
            if (shot.pixel(x, y) != qRgb(x % 100, y % 86, 77)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// The offset is (dialog − picture) / 2 with C++ truncation. For example, (450 − 100) / 2 = 175 and
// (310 − 86) / 2 = 112; (450 − 600) / 2 = −75; and (450 − 451) / 2 = 0, not −1.
TEST_F(SkinTest, CentredPictureKeepsItsCentreInTheMiddle) {
    struct Case {
        const char* name;
        int w, h;
        int offsetX, offsetY;  // where the picture's (0, 0) lands
    } cases[] = {
        {"smaller", 100, 86, 175, 112},
        {"larger: negative offsets", 600, 400, -75, -45},
        {"odd difference truncates toward zero", 451, 311, 0, 0},
        {"odd smaller difference", 101, 87, 174, 111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapDialog dialog;
        dialog.setFixedSize(450, 310);
        ASSERT_TRUE(dialog.SetBackgroundImage(PlacePicture(c.w, c.h), BackgroundMode::Centred));
        const QImage shot = Shot(dialog);
        // Samples the centre, the two inner corners and a point 3 pixels into the picture. A
        // sample is skipped when it falls outside the picture or on the border.
        for (QPoint p : {QPoint(225, 155), QPoint(1, 1), QPoint(448, 308), QPoint(c.offsetX + 3, c.offsetY + 3)}) {
            const int px = p.x() - c.offsetX, py = p.y() - c.offsetY;
            if (px < 0 || py < 0 || px >= c.w || py >= c.h || !QRect(1, 1, 448, 308).contains(p)) continue;
            EXPECT_EQ(shot.pixel(p), qRgb(px % 256, py % 256, 77)) << p.x() << "," << p.y();
        }
        // Outside a smaller picture the window's own background shows.
        if (c.offsetX > 1) { EXPECT_EQ(shot.pixel(c.offsetX - 2, 150), dialog.palette().window().color().rgb()); }
    }
}

// The 2×2 picture stretched to 450×310 gives each quadrant one colour. The samples sit near the
// middle of each quadrant, away from where the quarters meet.
TEST_F(SkinTest, StretchedAndMissingPictures) {
    BitmapDialog dialog;
    dialog.setFixedSize(450, 310);
    QImage quarters(2, 2, QImage::Format_RGB32);
    quarters.setPixel(0, 0, qRgb(255, 0, 0));
    quarters.setPixel(1, 0, qRgb(0, 255, 0));
    quarters.setPixel(0, 1, qRgb(0, 0, 255));
    quarters.setPixel(1, 1, qRgb(255, 255, 255));
    ASSERT_TRUE(dialog.SetBackgroundImage(quarters, BackgroundMode::Stretched));
    QImage shot = Shot(dialog);
    EXPECT_EQ(shot.pixel(100, 70), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(350, 70), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(100, 240), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(350, 240), qRgb(255, 255, 255));
    // A picture that cannot be loaded leaves the ordinary background.
    EXPECT_FALSE(dialog.SetBitmap(9999, BackgroundMode::Tiled));
    shot = Shot(dialog);
    EXPECT_EQ(shot.pixel(225, 155), dialog.palette().window().color().rgb());
    // The installer's own pictures are there.
    for (int id : {131, 134, 137, 138, 139, 140, 145, 146, 149, 150, 172}) {
        Dib dib;
        EXPECT_TRUE(dib.LoadFromResource(id)) << id;
    }
}

class ProgressTest : public ::testing::Test {
protected:
    // No antialiasing, the fixed colours and the range 0..200 make every pixel's colour exactly
    // predictable.
    void SetUp() override {
        test::App();
        bar.resize(300, 40);
        QFont font("DejaVu Sans");
        font.setPixelSize(30);
        font.setStyleStrategy(QFont::NoAntialias);
        bar.setFont(font);
        bar.SetBarColour(kBar);
        bar.SetBgColour(kEmpty);
        bar.SetTextColour(kTextOverEmpty);
        bar.SetRange(0, 200);
    }
    static constexpr QRgb kBar = 0xff00c800;
    static constexpr QRgb kEmpty = 0xffffffff;
    static constexpr QRgb kTextOverEmpty = 0xff0000ff;
    // Members are built before SetUp runs, so this initialiser is what creates the application
    // ahead of the bar declared after it.
    QApplication& app = test::App();  // before the widget
    TextProgressCtrl bar;
};

TEST_F(ProgressTest, TextChangesColourExactlyAtTheBarEdge) {
    // Text over the filled part takes the palette's Base colour. It must differ from the bar
    // colour, or the two sides could not be told apart.
    const QRgb textOverBar = bar.palette().color(QPalette::Base).rgb();
    ASSERT_NE(textOverBar, kBar);
    bar.SetText(QStringLiteral("________________"));
    // The edge is 300 × position / 200 with truncation: 61 gives 91, 100 gives 150 and 139 gives
    // 208. The underscores give a horizontal run of text that crosses the edge.
    for (int position : {0, 61, 100, 139, 200}) {
        SCOPED_TRACE(position);
        bar.SetPos(position);
        const int edge = bar.FilledWidth();
        EXPECT_EQ(edge, 300 * position / 200);
        const QImage shot = Shot(bar);
        std::set<QRgb> filled, empty;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x) (x < edge ? filled : empty).insert(shot.pixel(x, y));
        // The sets must match exactly, so no blended colour may appear on either side of the edge.
        if (edge > 0) { EXPECT_EQ(filled, (std::set<QRgb>{kBar, textOverBar})); }
        if (edge < 300) { EXPECT_EQ(empty, (std::set<QRgb>{kEmpty, kTextOverEmpty})); }
        if (edge > 0 && edge < 300) {
            // A row of the underline crosses the edge and changes colour between its two columns.
            bool crossing = false;
            // Requires some row where the text pixel just left of the edge uses the over-bar
            // colour and the one at the edge uses the over-empty colour.
            for (int y = 0; y < 40; ++y)
                crossing = crossing || (shot.pixel(edge - 1, y) == textOverBar && shot.pixel(edge, y) == kTextOverEmpty);
            EXPECT_TRUE(crossing);
        }
    }
}

// With no text the shown string is the percentage of the range, so 100 of 0..200 gives "50%". Text
// that has been set replaces the percentage.
TEST_F(ProgressTest, PercentageWithoutTextAndEmptyRange) {
    EXPECT_EQ(bar.shownText(), "0%");
    bar.SetPos(100);
    EXPECT_EQ(bar.shownText(), "50%");
    bar.SetPos(200);
    EXPECT_EQ(bar.shownText(), "100%");
    bar.SetText("Processing completed 7%");
    EXPECT_EQ(bar.shownText(), "Processing completed 7%");
    // An empty or inverted range fills nothing: background only, no bar and no text.
    for (auto [lower, upper] : {std::pair{5, 5}, std::pair{10, 0}}) {
        bar.SetRange(lower, upper);
        bar.SetPos(7);
        EXPECT_EQ(bar.FilledWidth(), 0);
        const QImage shot = Shot(bar);
        int other = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x) other += shot.pixel(x, y) != kEmpty;
        EXPECT_EQ(other, 0);
    }
}

// Showing the bar and waiting for exposure lets real paints happen. processEvents flushes any
// pending paint before the baseline count is taken.
TEST_F(ProgressTest, PositionThatKeepsTheFilledWidthCausesNoRepaint) {
    bar.SetRange(0, 1000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    bar.SetPos(0);
    const int before = bar.paintCount();
    // 300 pixels for 1000 steps: positions 1 to 3 fill no pixel yet.
    for (int position : {1, 2, 3}) EXPECT_EQ(bar.SetPos(position), position - 1);
    EXPECT_EQ(bar.paintCount(), before);
    bar.SetPos(4);  // 1 pixel: drawn at once
    EXPECT_EQ(bar.paintCount(), before + 1);
    bar.StepIt();   // 5 -> still 1 pixel
    EXPECT_EQ(bar.paintCount(), before + 1);
    bar.hide();
}

class PageTest : public ::testing::Test {
protected:
    // A 50 ms press delay leaves time to see the pressed picture after the click and before the
    // page ends.
    void SetUp() override {
        test::App();
        context.pressMs = 50;
    }
    PageContext context;
};

// Right after the click the pressed picture shows and finished has not yet fired. The page ends
// within 2 s with result 1.
TEST_F(PageTest, PressEffectShowsThePressedPictureBeforeActing) {
    VideoStandardPage page(context);
    page.open();
    QSignalSpy ended(&page, &QDialog::finished);
    HoverStatic* next = page.button(kNext);
    const QImage normal = next->pixmap().toImage();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_TRUE(next->showsPressed());
    EXPECT_NE(next->pixmap().toImage(), normal);
    EXPECT_EQ(ended.count(), 0);
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_FALSE(next->showsPressed());
    EXPECT_EQ(page.pageResult(), 1);
    EXPECT_EQ(page.choice(), 1);  // PAL
}

// Escape ends the page at once, since finished has fired by the time keyClick returns. The result
// and the choice both stay at their starting 0.
TEST_F(PageTest, ResultsStartAtZeroAndEscapeEndsWithIt) {
    DisplayModePage page(context);
    page.open();
    QSignalSpy ended(&page, &QDialog::finished);
    QTest::keyClick(&page, Qt::Key_Escape);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(page.pageResult(), 0);
    EXPECT_EQ(page.choice(), 0);
}

// The confirmation box opens a little later, so the test polls up to 200 × 10 ms for the child
// named "confirmCancel". Answering Cancel leaves the page open with result 0, and then skipDriver
// followed by Next ends it with result 1 and choice 0.
TEST_F(PageTest, CancelNeedsConfirmationAndALaterNextOverridesIt) {
    DriverPage page(context);
    page.open();
    QSignalSpy ended(&page, &QDialog::finished);
    QTest::mouseClick(page.button(kCancel), Qt::LeftButton);
    QMessageBox* box = nullptr;
    for (int i = 0; i < 200 && box == nullptr; ++i) {
        QTest::qWait(10);
        box = page.findChild<QMessageBox*>("confirmCancel");
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), kCancelQuestion);
    EXPECT_EQ(box->windowTitle().toStdString(), kCancelCaption);
    box->button(QMessageBox::Cancel)->click();
    QTest::qWait(10);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(page.pageResult(), 0);
    QTest::mouseClick(page.findChild<QWidget*>("skipDriver"), Qt::LeftButton);
    QTest::mouseClick(page.button(kNext), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_EQ(page.pageResult(), 1);
    EXPECT_EQ(page.choice(), 0);
}

// Pressing at (300, 20) and releasing at (340, 50) must move a draggable page by exactly (40, 30)
// and leave the other page where it was. The move event is sent directly, with its global position
// taken from mapToGlobal. done closes each page before unique_ptr deletes it.
TEST_F(PageTest, PagesWithoutATitleBarAreDraggedByTheirBody) {
    struct Case {
        bool draggable;
        std::function<SetupPage*()> make;
    } cases[] = {
        {true, [&] { return new DirectoryPage(context); }},
        {false, [&] { return new VideoStandardPage(context); }},
    };
    for (auto& c : cases) {
        std::unique_ptr<SetupPage> page(c.make());
        SCOPED_TRACE(page->objectName().toStdString());
        page->move(100, 100);
        page->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        const QPoint start = page->pos();
        QTest::mousePress(page.get(), Qt::LeftButton, {}, QPoint(300, 20));
        QMouseEvent move(QEvent::MouseMove, QPointF(340, 50), page->mapToGlobal(QPointF(340, 50)), Qt::LeftButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(page.get(), &move);
        QTest::mouseRelease(page.get(), Qt::LeftButton, {}, QPoint(340, 50));
        EXPECT_EQ(page->pos() != start, c.draggable);
        if (c.draggable) { EXPECT_EQ(page->pos(), start + QPoint(40, 30)); }
        page->done(QDialog::Rejected);
    }
}

}  // namespace
}  // namespace dvr::setup
