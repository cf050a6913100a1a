// Stills of a YUY2 picture: the snapshot image, the bitmap file as an independent reader (QImage)
// sees it, and printing one picture on one PDF page as pdftoppm renders it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/picture_output.h"
#include "display/snapshot_image.h"
#include "platform/temp_dir.h"

namespace dvr {
namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "stills-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::make_unique<QGuiApplication>(argc, argv).release();
  }();
  return *app;
}

// Every row a different grey (Y = row), every pixel pair the same chroma.
std::vector<std::uint8_t> RowsPicture(int width, int height, std::uint8_t u = 128, std::uint8_t v = 128) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      std::uint8_t* q = p.data() + (static_cast<std::size_t>(y) * width + x) * 2;
      q[0] = q[2] = static_cast<std::uint8_t>(y % 256);
      q[1] = u;
      q[3] = v;
    }
  return p;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct SizeCase {
  int width, height;
  int imageHeight;
  bool doubled;
};

class SnapshotSizes : public ::testing::TestWithParam<SizeCase> {};

// The bitmap file loads in QImage with the picture's size (fields doubled), the first picture
// row on top, and rows padded to four bytes in the file.
TEST_P(SnapshotSizes, BitmapLoadsWithThePicturesRowsAndSize) {
  App();
  const SizeCase c = GetParam();
  const auto yuy2 = RowsPicture(c.width, c.height);
  const auto image = MakeSnapshotImage(yuy2.data(), yuy2.size(), c.width, c.height);
  ASSERT_TRUE(image);
  platform::TempDir dir("stills");
  const auto file = dir.path() / "shot.bmp";
  ASSERT_EQ(SaveSnapshotBmp(file, *image), std::nullopt);

  const auto bytes = ReadFile(file);
  const std::size_t stride = (static_cast<std::size_t>(c.width) * 3 + 3) / 4 * 4;
  ASSERT_EQ(bytes.size(), 54 + stride * c.imageHeight);
  EXPECT_EQ(bytes[10], 54);
  EXPECT_EQ(bytes[2] | bytes[3] << 8 | bytes[4] << 16, static_cast<int>(bytes.size()));

  QImage loaded(QString::fromStdString(file.string()));
  ASSERT_FALSE(loaded.isNull());
  ASSERT_EQ(loaded.width(), c.width);
  ASSERT_EQ(loaded.height(), c.imageHeight);
  for (int row : {0, 1, 2, 3, c.imageHeight / 2, c.imageHeight - 1}) {
    if (row >= c.imageHeight) continue;
    const int pictureRow = c.doubled ? row / 2 : row;
    for (int x : {0, c.width - 1}) {
      const QRgb px = loaded.pixel(x, row);
      EXPECT_EQ(qRed(px), pictureRow % 256) << "row " << row << " x " << x;
      EXPECT_EQ(qGreen(px), pictureRow % 256);
      EXPECT_EQ(qBlue(px), pictureRow % 256);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SnapshotSizes,
                         ::testing::Values(SizeCase{352, 288, 288, false}, SizeCase{704, 288, 576, true},
                                           SizeCase{640, 240, 480, true}, SizeCase{704, 576, 576, false},
                                           SizeCase{350, 20, 20, false},  // 1,050-byte rows padded to 1,052
                                           SizeCase{2, 2, 2, false}));

TEST(SnapshotImage, ColoursClampAndRefusesWhatIsNotAPicture) {
  // Y = 255, V = 255: red clamps at 255; Y = 128 with neutral chroma stays grey 128.
  std::vector<std::uint8_t> red = {255, 128, 255, 255};
  auto image = MakeSnapshotImage(red.data(), red.size(), 2, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels[2], 255);
  std::vector<std::uint8_t> grey = {128, 128, 128, 128};
  image = MakeSnapshotImage(grey.data(), grey.size(), 2, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels[0], 128);
  EXPECT_EQ(image->pixels[1], 128);
  EXPECT_EQ(image->pixels[2], 128);

  EXPECT_FALSE(MakeSnapshotImage(grey.data(), grey.size(), 3, 1));   // odd width
  EXPECT_FALSE(MakeSnapshotImage(grey.data(), grey.size(), 2, 2));   // buffer too short
  EXPECT_FALSE(MakeSnapshotImage(nullptr, 0, 0, 0));
}

TEST(SnapshotFileName, BmpAppendedOnlyWhenMissing) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a", "/tmp/a.bmp"},         {"/tmp/a.bmp", "/tmp/a.bmp"}, {"/tmp/a.BMP", "/tmp/a.BMP"},
      {"/tmp/a.bmp.txt", "/tmp/a.bmp.txt.bmp"}, {"/tmp/bmp", "/tmp/bmp.bmp"},
  };
  for (const auto& [chosen, saved] : cases) EXPECT_EQ(SnapshotFileName(chosen).string(), saved) << chosen;
}

// While it lives, files this process writes end at `bytes` (a write past it fails with EFBIG
// instead of raising SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A failed save reports why and leaves neither the bitmap nor its temporary file.
TEST(SnapshotFile, FailedWriteReportsAndLeavesNoFile) {
  const auto yuy2 = RowsPicture(8, 8);
  const auto image = MakeSnapshotImage(yuy2.data(), yuy2.size(), 8, 8);
  ASSERT_TRUE(image);
  const struct {
    const char* what;
    const char* name;
    rlim_t size_limit;  // 0: none
    const char* reason;
  } cases[] = {
      {"folder missing", "missing-folder/shot.bmp", 0, "no such file or directory"},
      {"write fails part-way", "shot.bmp", 100, "no space left on the device"},  // the file is 246 bytes
      {"rename fails", "taken.bmp", 0, "is a directory"},                         // a folder has the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TempDir dir("stills");
    std::filesystem::create_directory(dir.path() / "taken.bmp");
    const auto file = dir.path() / c.name;
    std::optional<std::string> failure;
    {
      std::optional<FileSizeLimit> limit;
      if (c.size_limit) limit.emplace(c.size_limit);
      failure = SaveSnapshotBmp(file, *image);
    }
    ASSERT_NE(failure, std::nullopt);
    EXPECT_NE(failure->find(c.reason), std::string::npos) << *failure;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"taken.bmp"});
    EXPECT_FALSE(std::filesystem::is_regular_file(file));
  }
}

// A 4:3 picture on an A4 portrait page: one page, the picture at the top-left filling the width,
// white below it (aspect ratio kept, not stretched to the page).
TEST(PrintCurrentFrame, OnePageFittingThePrintableAreaKeepingTheAspectRatio) {
  App();
  if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
  // A dark blue picture: Y 41, U 240, V 110.
  std::vector<std::uint8_t> yuy2(352 * 264 * 2);
  for (std::size_t i = 0; i < yuy2.size(); i += 4) {
    yuy2[i] = yuy2[i + 2] = 41;
    yuy2[i + 1] = 240;
    yuy2[i + 3] = 110;
  }
  const auto image = MakeSnapshotImage(yuy2.data(), yuy2.size(), 352, 264);
  ASSERT_TRUE(image);
  platform::TempDir dir("print");
  const auto pdf = dir.path() / "page.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  ASSERT_TRUE(PrintCurrentFrame(printer, *image));

  const std::string prefix = (dir.path() / "page").string();
  ASSERT_EQ(std::system(("pdftoppm -r 30 -png '" + pdf.string() + "' '" + prefix + "'").c_str()), 0);
  std::vector<std::filesystem::path> pages;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".png") pages.push_back(e.path());
  ASSERT_EQ(pages.size(), 1u);
  QImage page(QString::fromStdString(pages[0].string()));
  ASSERT_FALSE(page.isNull());
  // Find the picture's extent in the first column inside the margins and the page's middle row.
  auto blue = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < 90; };
  int left = -1, right = -1, top = -1, bottom = -1;
  const int midY = page.height() / 4;
  for (int x = 0; x < page.width(); ++x)
    if (blue(page.pixel(x, midY))) {
      if (left < 0) left = x;
      right = x;
    }
  ASSERT_GE(left, 0) << "no picture on the page";
  const int midX = (left + right) / 2;
  for (int y = 0; y < page.height(); ++y)
    if (blue(page.pixel(midX, y))) {
      if (top < 0) top = y;
      bottom = y;
    }
  const double ratio = double(right - left + 1) / double(bottom - top + 1);
  EXPECT_NEAR(ratio, 352.0 / 264.0, 0.06);
  // It fills the printable width: most of the page's width.
  EXPECT_GT(right - left + 1, page.width() * 3 / 4);
  EXPECT_FALSE(blue(page.pixel(midX, page.height() - 5)));
}

}  // namespace
}  // namespace dvr
